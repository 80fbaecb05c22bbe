// Process entry points and the application object: CefExecuteProcess for child processes,
// CefInitialize/CefRunMessageLoop/CefQuitMessageLoop/CefShutdown for the browser process
// (those four live in the browser layer).
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_resource_bundle_handler.h"
#include "include/cef_scheme.h"

class CefApp : public virtual CefBaseRefCounted {
 public:
  // Before the command line is used to set up the process; |process_type| is empty in the
  // browser process.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// For a child process: -1 when there is no "type" switch (this is the browser process);
// otherwise runs the child's role and answers its exit code: 0 at once for roles this
// layer does not run here ("gpu-process", "extension", ...), 1 at once for a renderer
// started without the layer's link switch.
int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);
void CefShutdown();
void CefRunMessageLoop();
void CefQuitMessageLoop();
void CefDoMessageLoopWork();
// High-DPI support is always on with Qt; kept for callers.
void CefEnableHighDPISupport();

// CEF's raw (unowned) pointer spelling.
template <class T>
using CefRawPtr = T*;
