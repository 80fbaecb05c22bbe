// ExtensionCallDispatcherHost: hands one extension method call to the browser's connection
// with the extension program on the engine's IO thread, where that connection is used. The
// browser handler holds one; being reference counted lets a call be bound into a posted
// task. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "include/cef_base.h"

class ExtensionCallDispatcherHost : public CefBaseRefCounted {
 public:
  // One call as it reaches the connection.
  struct Call {
    std::string extension_id;
    std::string method;
    std::string args;
    int32_t callback_id = 0;
    std::string message_name;
    int32_t browser_id = 0;
  };
  using CallObserver = std::function<void(const Call&)>;

  // Off the IO thread posts itself there with copies of the values; on it calls CallMethod
  // on the connection (nothing is sent without a channel).
  void PostExtensionCallOnIoThread(const std::string& extension_id,
                                   const std::string& method,
                                   const std::string& args,
                                   int32_t callback_id,
                                   const std::string& message_name,
                                   int32_t browser_id);

  // Tests: sees every call on the IO thread before the connection does (null: none).
  static void SetCallObserverForTesting(CallObserver observer);

 private:
  IMPLEMENT_REFCOUNTING(ExtensionCallDispatcherHost);
};
