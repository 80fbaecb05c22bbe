// client::ClientAppRenderer: the engine application of a renderer process. It keeps the
// settings the browser hands every renderer at start, mounts a JSBridge ("PCBridge") in
// every script context the engine creates, releases it when the context goes, and routes
// the browser's process messages: the configuration reload, the extension relay's two
// answers, and everything else to every page object (an answer to a cookie or capture
// request is taken only by the object whose request id it carries). Renderer thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ceflib/common/client_app.h"
#include "include/cef_load_handler.h"
#include "include/cef_render_process_handler.h"
#include "pagehost/bridges/js_bridge.h"

namespace client {

class ClientAppRenderer : public ClientApp, public CefRenderProcessHandler, public CefLoadHandler {
 public:
  ClientAppRenderer();

  // CefApp:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler:
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // The answer to "msg_reload_config".
  void onMsgReloadConfig(CefRefPtr<CefBrowser> browser,
                         CefProcessId source_process,
                         CefRefPtr<CefProcessMessage> message,
                         bool& handled);

  const std::string& cloud_settings() const { return cloud_settings_; }
  // The page object of a frame; empty when none.
  CefRefPtr<JSBridge> page_object(int64_t frame_id) const;
  size_t page_object_count() const { return page_objects_.size(); }

 private:
  std::string cloud_settings_;
  std::map<int64_t, CefRefPtr<JSBridge>> page_objects_;
  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
};

}  // namespace client
