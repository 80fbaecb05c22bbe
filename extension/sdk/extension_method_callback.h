// The answer of one call: the first answer becomes a kind-4 reply frame carrying the
// request's callback record, and the call leaves its handler's table. Later answers are
// ignored. Shared: the handler's table holds it until it has answered (or is released),
// the dispatching code for the length of the extension's CallMethod.
#pragma once

#include <atomic>
#include <string>

#include "extension/sdk/extension_interfaces.h"

namespace ipc {
class DataHandleServer;
}

namespace sdk_extension {

class ExtensionMethodCallback : public sdk::extension::IExtensionMethodCallback {
 public:
  ExtensionMethodCallback(int callback_id,
                          const std::string& message_name,
                          int browser_id,
                          ipc::DataHandleServer* owner);

  void OnMethodError(int error_code, const char* message, int length) override;
  void OnMethodSucceed(const char* message, int length) override;

  int callback_id() const { return callback_id_; }
  // The reply text without sending it (the frame's JSON).
  std::string BuildReply(const char* function,
                         const int* error_code,
                         const char* message,
                         int length) const;

 private:
  void Answer(const char* function, const int* error_code, const char* message, int length);

  const int callback_id_;
  const std::string message_name_;
  const int browser_id_;
  ipc::DataHandleServer* const owner_;
  std::atomic<bool> answered_{false};
};

}  // namespace sdk_extension
