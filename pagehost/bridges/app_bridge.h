// AppBridge: the "App" object of PCBridge. Application-level services for a lesson page:
// closing the application, the window title, the signed-in user id, links in the system
// browser and pages in new windows, log and logout commands, the browser cache, the GPU
// switch and feature queries (app_bridge.cc); cookies and screen capture, whose answers come
// back later as browser messages (app_bridge_cookies.cc); installation, machine and usage
// figures (app_bridge_system.cc). Events raised on the page: "onLogout", "onClearCache",
// "onAppStateChanged", "onAppClickedClose". Renderer thread only, except the two event
// entries appStateChanged and appClickedClose, which post themselves there.
#pragma once

#include <cstdint>
#include <string>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"

class AppBridge : public BaseBridge {
 public:
  AppBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);

  // Puts the methods on |object| ("getCacheSize" walks the cache folder and is slow).
  void RegisterFunctions(CefRefPtr<CefV8Value> object);
  // The cloud settings text the renderer got at start; read by supportLocalProtocol.
  void SetSettings(const std::string& text) { settings_ = text; }

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;

  // Raise "onAppStateChanged" / "onAppClickedClose"; from another thread they post
  // themselves to the renderer thread. Without a called close listener the application
  // is told to close.
  void appStateChanged(const std::string& state);
  void appClickedClose();

 private:
  // The page methods of "App", in mounting order.
  static const BridgeMethods<AppBridge>& Methods();

  // The text of a script value; empty for anything but a string.
  static std::string StringOf(const CefRefPtr<CefV8Value>& value);
  // The text of member |key| of |object|; empty when missing or not a string.
  static std::string MemberString(const CefRefPtr<CefV8Value>& object, const char* key);

  // app_bridge.cc
  void SendToBrowser(CefRefPtr<CefProcessMessage> message);
  // Sends |message_name| with the call's first argument when it is a boolean; answers true.
  void SendFlag(const char* message_name, const BridgeCall& call);
  CefRefPtr<CefV8Value> setTitle(const CefV8ValueList& arguments);
  CefRefPtr<CefV8Value> setUID(const CefV8ValueList& arguments);
  void openBrowser(const CefV8ValueList& arguments);
  CefRefPtr<CefV8Value> openWindow(const CefV8ValueList& arguments);
  void cmd(const CefV8ValueList& arguments);
  bool supportLocalProtocol();
  bool isSupport(const CefV8ValueList& arguments);

  // app_bridge_cookies.cc
  void setCookie(const CefV8ValueList& arguments);
  void getAllCookies(const CefV8ValueList& arguments);
  void deleteCookie(const CefV8ValueList& arguments);
  bool CaptureScreen(const CefV8ValueList& arguments);
  bool CaptureWnd(const CefV8ValueList& arguments);
  // A request whose answer is due: the id it went with and the page's callback (may be
  // empty). A newer request of the same kind replaces it.
  struct PendingAnswer {
    int32_t id = 0;
    CefRefPtr<CefV8Value> callback;
  };
  // Sends |message| with a new request id and keeps |callback| for its answer in |pending|.
  void SendRequest(CefRefPtr<CefProcessMessage> message,
                   CefRefPtr<CefV8Value> callback,
                   PendingAnswer* pending);
  // The callback of |pending| when |answer| carries its id (the request is then answered),
  // the context is alive and this is the renderer thread; else empty. Answers to other
  // frames' requests carry other ids.
  CefRefPtr<CefV8Value> TakeAnswer(PendingAnswer* pending, CefRefPtr<CefProcessMessage> answer);
  void OnSetCookieReply(CefRefPtr<CefProcessMessage> message);
  void OnAllCookiesReply(CefRefPtr<CefProcessMessage> message);
  void OnCaptureReply(PendingAnswer* pending, CefRefPtr<CefProcessMessage> message);

  // app_bridge_system.cc
  CefRefPtr<CefV8Value> getCpuUsage();
  CefRefPtr<CefV8Value> getMemoryUsage();
  double getCacheSize();
  void OnReportInfoUpdated(CefRefPtr<CefProcessMessage> message);

  bool local_protocol_ = true;
  std::string settings_;
  PendingAnswer cookie_set_;
  PendingAnswer cookie_list_;
  PendingAnswer window_capture_;
  PendingAnswer screen_capture_;

  int32_t working_set_ = 0;
  int32_t peak_working_set_ = 0;
  int32_t sys_memory_size_ = 0;
  int32_t sys_used_memory_ = 0;
  int32_t app_used_memory_ = 0;
  int32_t idle_wakeups_per_second_ = 0;
  double process_cpu_usage_ = 0;
  double sys_cpu_usage_ = 0;
  double app_cpu_usage_ = 0;

  IMPLEMENT_BRIDGE_REFCOUNTING(AppBridge);
};

// The "App" child of PCBridge: the bridge, its functions and the settings text.
CefRefPtr<BaseBridge> MakeAppBridge(const JSBridge::ChildArgs& args);
