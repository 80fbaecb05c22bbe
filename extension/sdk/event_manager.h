// The process-wide registry of event senders: one per extension id, made when the
// extension is attached and kept until the process ends.
#pragma once

#include <memory>
#include <string>

#include "extension/sdk/event_notify_impl.h"

class EventManager {
 public:
  static std::shared_ptr<ipc::EventNotifyImpl> CreateEventNotify(const std::string& extension_id);
};
