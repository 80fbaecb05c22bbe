/*
 * Carries page calls to the browser process and matches each answer to the page callback waiting
 * for it. A caller first stores its callback with AddCallback, then passes the returned id to
 * CallMethod; the reply brings that id back, and it is the only link to the stored record. Relayed
 * events skip the callback table and go straight to ExtensionSinks.
 */
#include "pagehost/ipc/browser_call_relay.h"

#include "base/girder/event_loop.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_helpers.h"
#include "pagehost/ipc/extension_sinks.h"

BrowserCallRelay* BrowserCallRelay::GetInstance() {
  static BrowserCallRelay* instance = new BrowserCallRelay();
  return instance;
}

BrowserCallRelay::BrowserCallRelay()
    : loop_(std::make_unique<girder::EventLoop>("call_event_loop", 1)) {}

// Defined here because unique_ptr needs the complete EventLoop type to delete it, and the header
// only forward-declares it.
BrowserCallRelay::~BrowserCallRelay() = default;

int32_t BrowserCallRelay::AddCallback(Handler handler,
                                      CefRefPtr<CefV8Context> context,
                                      CefRefPtr<CefV8Value> callback) {
  CEF_REQUIRE_RENDERER_THREAD();
  // Incrementing first makes the first id 1, so 0 stays free to mean "no answer wanted" in
  // CallMethod.
  const int32_t id = ++counter_;
  callbacks_[id] = Record{handler, std::move(context), std::move(callback)};
  return id;
}

void BrowserCallRelay::CallMethod(const std::string& extension_id,
                                  const std::string& method,
                                  const std::string& args,
                                  int32_t call_id) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(constants::kMsgExtensionCallMethod);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetSize(4);
  // A fresh number has no record in callbacks_, so a reply to it is dropped at the lookup.
  list->SetInt(0, call_id != 0 ? call_id : ++counter_);
  list->SetString(1, extension_id);
  list->SetString(2, method);
  list->SetString(3, args);
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context)
    return;
  util::SendProcessMessage(context->GetBrowser(), PID_BROWSER, message);
}

void BrowserCallRelay::OnCallMethodReply(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (callbacks_.empty() || !message)
    return;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  if (!list || list->GetSize() < 3)
    return;
  const int32_t id = list->GetInt(0);
  const std::string answer = list->GetString(2).ToString();
  auto it = callbacks_.find(id);
  if (it == callbacks_.end())
    return;
  // Copied and erased before the handler runs, so a handler that adds callbacks finds the map
  // consistent and this id already gone.
  Record record = it->second;
  callbacks_.erase(it);
  if (record.handler)
    record.handler(record.context, record.callback, answer);
}

void BrowserCallRelay::OnExtensionEventData(CefRefPtr<CefProcessMessage> message) {
  if (!message)
    return;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  if (!list || list->GetSize() < 3)
    return;
  ipc::ExtensionSinks::GetInstance()->DeliverEvent(
      list->GetString(0).ToString(), list->GetString(1).ToString(), list->GetString(2).ToString());
}
