// The event sender of one extension id: each event leaves as a kind-3 frame carrying that
// id. Callable from any thread.
#pragma once

#include <memory>
#include <string>

#include "extension/sdk/extension_interfaces.h"

namespace ipc {

class EventNotifyImpl : public sdk::extension::IExtensionEventNotify {
 public:
  explicit EventNotifyImpl(const std::string& extension_id) : extension_id_(extension_id) {}
  void Notify(const char* name, int name_length, const char* data, int data_length) override;

 private:
  const std::string extension_id_;
};

}  // namespace ipc
