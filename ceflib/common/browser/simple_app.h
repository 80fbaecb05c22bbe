// SimpleApp: the browser process's engine application. It chooses the engine's switches
// from the configuration and the cloud settings, registers the custom schemes (through
// client::ClientApp), tags every child process with this process's channel identity and
// hands every renderer its start-up information. Created by CCefManager::initializeCef;
// the engine calls it.
#pragma once

#include "ceflib/common/client_app.h"
#include "ceflib/common/config_cloud.h"
#include "include/cef_app.h"
#include "include/cef_browser_process_handler.h"

class SimpleApp : public client::ClientApp, public CefBrowserProcessHandler {
 public:
  SimpleApp() = default;

  // CefApp.
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

  // CefBrowserProcessHandler.
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return nullptr; }

  // The engine switches for |cloud| and the program configuration, in the engine's order.
  static void AppendSwitches(const CloudSettings& cloud, CefRefPtr<CefCommandLine> command_line);

 private:
  IMPLEMENT_REFCOUNTING(SimpleApp);
};
