// The answer of one call: the first answer becomes a kind-4 reply frame carrying the
// request's callback record, and the call leaves its handler's table. Later answers are
// ignored. An answer to a call the table no longer holds (forgotten, or its handler gone)
// is logged and not sent: its id may belong to a newer call.
// Lifetime: the extension may answer through its raw pointer until it has answered, so a
// callback handed to an extension is kept in a process-wide set until it answers (or the
// extension did not take it), whatever its handler's table does.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "extension/sdk/extension_interfaces.h"

namespace ipc {
class OpenCallTable;
}

namespace sdk_extension {

class ExtensionMethodCallback : public sdk::extension::IExtensionMethodCallback {
 public:
  ExtensionMethodCallback(int callback_id,
                          const std::string& message_name,
                          int browser_id,
                          std::weak_ptr<ipc::OpenCallTable> table);

  // Keeps |callback| alive until it answers or Forget is called.
  static void KeepUntilAnswered(const std::shared_ptr<ExtensionMethodCallback>& callback);
  // Drops the hold of KeepUntilAnswered (nothing else will answer through it).
  void Forget();
  // How many callbacks the process holds for an answer.
  static size_t HeldCount();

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
  const std::weak_ptr<ipc::OpenCallTable> table_;
  std::atomic<bool> answered_{false};
};

}  // namespace sdk_extension
