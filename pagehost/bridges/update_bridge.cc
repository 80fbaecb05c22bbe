/*
 * Carries the page's update requests to the browser process and raises the browser's update news
 * on the page. A page call goes through the method table, either to the listener methods or to
 * Send, which passes on one message and does not wait for an outcome. News arrives independently
 * of any call, as a process message whose text is handed to the page's listeners.
 */
#include "pagehost/bridges/update_bridge.h"

#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/send_process_message.h"

using namespace constants;

UpdateBridge::UpdateBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

void UpdateBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<UpdateBridge>& UpdateBridge::Methods() {
  using Self = UpdateBridge;
  using Call = BridgeCall;
  static const BridgeMethods<UpdateBridge> methods = {
      ListenerMethod<Self>(Listener::kAdd),
      ListenerMethod<Self>(Listener::kRemove),
      ListenerMethod<Self>(Listener::kRemoveAll),
      ListenerMethod<Self>(Listener::kRemoveAllByEvent),
      {"checkUpdate", [](Self& self, const Call& c) { self.Send(kMsgCheckUpdate, true, c); }},
      {"startUpdate", [](Self& self, const Call& c) { self.Send(kMsgStartUpdate, true, c); }},
      {"cancelUpdate", [](Self& self, const Call& c) { self.Send(kMsgCancelUpdate, false, c); }},
  };
  return methods;
}

bool UpdateBridge::Execute(const CefString& name,
                           CefRefPtr<CefV8Value> object,
                           const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval,
                           CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

void UpdateBridge::Send(const char* message_name, bool with_flag, const BridgeCall& call) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(message_name);
  // A flagged message has its boolean at index 0 in every case: checkUpdate(true) sends true,
  // while checkUpdate() and checkUpdate(1) send false. cancelUpdate is sent with an empty argument
  // list.
  if (with_flag) {
    // Anything but a boolean first argument counts as false.
    const bool flag =
        !call.arguments.empty() && call.arguments[0]->IsBool() && call.arguments[0]->GetBoolValue();
    message->GetArgumentList()->SetBool(0, flag);
  }
  util::SendProcessMessage(m_browser, PID_BROWSER, message);
  // True means only that the request was passed on; the page learns what came of it from later
  // update events.
  call.retval = CefV8Value::CreateBool(true);
}

int UpdateBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                           CefProcessId source_process,
                                           CefRefPtr<CefProcessMessage> message,
                                           bool& handled) {
  const std::string name = message->GetName().ToString();
  if (name != kMsgUpdateInfo)
    return 0;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // The size is checked before index 0 is read, so an event without arguments still reaches the
  // page, with an empty text.
  const CefString text = list->GetSize() > 0 ? list->GetString(0) : CefString();
  invokeJSCallback(name, {CefV8Value::CreateString(text)});
  // Used and ignored messages both return 0 and leave |handled| as it was, so the caller cannot
  // tell them apart.
  return 0;
}

CefRefPtr<BaseBridge> MakeUpdateBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<UpdateBridge> bridge(new UpdateBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge.get();
}
