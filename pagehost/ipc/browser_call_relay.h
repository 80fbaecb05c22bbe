// The renderer's road to an extension through the browser process, used while the
// renderer has no extension channel of its own: numbers the calls (1, 2, 3, ... for the
// life of the process), sends each as "msg_extension_call_method" through the calling
// script context's browser, keeps the page's callback until the answer comes back and then
// runs its handler once; events the browser relays ("msg_extension_event_data") go to the
// sinks of their owner ("vela" or "AI").
//
// Threads: the renderer thread (page calls and process messages arrive there); the id
// counter is atomic, so a number taken on another thread is still unique.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

namespace girder {
class EventLoop;
}

class BrowserCallRelay {
 public:
  // Runs with the context and callback given to AddCallback and the answer text.
  using Handler = void (*)(CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Value> callback,
                           const std::string& answer);

  // The process's relay, made on first use and kept until exit.
  static BrowserCallRelay* GetInstance();

  BrowserCallRelay();
  ~BrowserCallRelay();
  BrowserCallRelay(const BrowserCallRelay&) = delete;
  BrowserCallRelay& operator=(const BrowserCallRelay&) = delete;

  // Stores the record under a new id and answers the id.
  int32_t AddCallback(Handler handler,
                      CefRefPtr<CefV8Context> context,
                      CefRefPtr<CefV8Value> callback);
  // Sends the request through the current script context's browser; |call_id| 0 means no
  // answer is wanted (a fresh id still numbers the message). Outside a script context
  // nothing is sent.
  void CallMethod(const std::string& extension_id,
                  const std::string& method,
                  const std::string& args,
                  int32_t call_id);
  // An answer [call id, code, text]: runs the handler of a stored id once and forgets the
  // record; unknown ids are ignored.
  void OnCallMethodReply(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);
  // An event [owner, name, data]: to the owner's sink.
  void OnExtensionEventData(CefRefPtr<CefProcessMessage> message);

  size_t PendingCallbacks() const { return callbacks_.size(); }

 private:
  struct Record {
    Handler handler = nullptr;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> callback;
  };

  std::map<int32_t, Record> callbacks_;
  std::atomic<int32_t> counter_{0};
  // Kept for the life of the relay; nothing is posted to it.
  std::unique_ptr<girder::EventLoop> loop_;
};
