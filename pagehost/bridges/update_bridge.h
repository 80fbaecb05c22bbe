// UpdateBridge: the "Update" object of PCBridge. The page asks the browser process to check
// for a new version, start or cancel the update; every update event the browser sends back
// ("msg_updateInfo", a JSON text) is raised on the page under that same name.
// Renderer thread only.
#pragma once

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"

class UpdateBridge : public BaseBridge {
 public:
  UpdateBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);

  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;

 private:
  // The page methods of "Update", in mounting order.
  static const BridgeMethods<UpdateBridge>& Methods();
  // Sends |message_name| to the browser, with the call's boolean first argument when
  // |with_flag|; the call answers true.
  void Send(const char* message_name, bool with_flag, const BridgeCall& call);

  IMPLEMENT_BRIDGE_REFCOUNTING(UpdateBridge);
};

// The "Update" child of PCBridge.
CefRefPtr<BaseBridge> MakeUpdateBridge(const JSBridge::ChildArgs& args);
