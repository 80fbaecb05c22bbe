/*
 * Moves an extension call to the IO thread and passes it to the ClientHandlerBrowser singleton. A
 * call made on another thread posts the same method as a task, so both routes end in the same
 * code. A test observer, shared by all instances under one mutex, sees the call just before it is
 * handed on.
 */
#include "ceflib/common/browser/extension_call_dispatcher_host.h"

#include <mutex>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

std::mutex g_observer_mutex;
// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
ExtensionCallDispatcherHost::CallObserver& Observer() {
  static ExtensionCallDispatcherHost::CallObserver observer;
  return observer;
}

}  // namespace

void ExtensionCallDispatcherHost::PostExtensionCallOnIoThread(const std::string& extension_id,
                                                              const std::string& method,
                                                              const std::string& args,
                                                              int32_t callback_id,
                                                              const std::string& message_name,
                                                              int32_t browser_id) {
  if (!CefCurrentlyOn(TID_IO)) {
    // The reference held by the task keeps this object alive until it has run, even if the caller
    // lets go of its own.
    CefRefPtr<ExtensionCallDispatcherHost> self(this);
    CefPostTask(TID_IO, [self, extension_id, method, args, callback_id, message_name, browser_id] {
      self->PostExtensionCallOnIoThread(extension_id, method, args, callback_id, message_name,
                                        browser_id);
    });
    return;
  }
  {
    // The observer runs with the lock held, so it must not call SetCallObserverForTesting, which
    // takes the same non-recursive mutex. The block ends before CallMethod, which therefore runs
    // unlocked.
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    if (Observer())
      Observer()({extension_id, method, args, callback_id, message_name, browser_id});
  }
  ipc::CallbackInfo info;
  info.callback_id = callback_id;
  info.message_name = message_name;
  info.browser_id = browser_id;
  ipc::ClientHandlerBrowser::GetInstance()->CallMethod(extension_id, method, args, info);
}

void ExtensionCallDispatcherHost::SetCallObserverForTesting(CallObserver observer) {
  // Waits for an observer call in progress, so the old observer is not run again once this
  // returns.
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  Observer() = std::move(observer);
}
