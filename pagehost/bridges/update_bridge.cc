#include "pagehost/bridges/update_bridge.h"

#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/send_process_message.h"

using namespace constants;

UpdateBridge::UpdateBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

void UpdateBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  AddListenerFunctions(object);
  AddFunctions(object, {"checkUpdate", "startUpdate", "cancelUpdate"});
}

bool UpdateBridge::Execute(const CefString& name,
                           CefRefPtr<CefV8Value> object,
                           const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval,
                           CefString& exception) {
  bool listener_result = false;
  if (DispatchListenerCall(name, object, arguments, retval, exception, &listener_result))
    return listener_result;
  const std::string method = name.ToString();
  CefRefPtr<CefProcessMessage> message;
  if (method == "checkUpdate" || method == "startUpdate") {
    message =
        CefProcessMessage::Create(method == "checkUpdate" ? kMsgCheckUpdate : kMsgStartUpdate);
    // Anything but a boolean first argument counts as false.
    const bool flag = !arguments.empty() && arguments[0]->IsBool() && arguments[0]->GetBoolValue();
    message->GetArgumentList()->SetBool(0, flag);
  } else if (method == "cancelUpdate") {
    message = CefProcessMessage::Create(kMsgCancelUpdate);
  } else {
    util::DebugPrint("Function does not exist. %s", method.c_str());
    return false;
  }
  util::SendProcessMessage(m_browser, PID_BROWSER, message);
  retval = CefV8Value::CreateBool(true);
  return true;
}

int UpdateBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                           CefProcessId source_process,
                                           CefRefPtr<CefProcessMessage> message,
                                           bool& handled) {
  const std::string name = message->GetName().ToString();
  if (name != kMsgUpdateInfo)
    return 0;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  const CefString text = list->GetSize() > 0 ? list->GetString(0) : CefString();
  invokeJSCallback(name, {CefV8Value::CreateString(text)});
  return 0;
}

CefRefPtr<BaseBridge> MakeUpdateBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<UpdateBridge> bridge(new UpdateBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge.get();
}
