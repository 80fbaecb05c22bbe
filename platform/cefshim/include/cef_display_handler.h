// Page state shown to the user: address, title, full screen, status, console, progress.
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Receives a browser's page-state changes as callbacks, each passing the browser concerned, so one
// handler object can serve several browsers. Each method has a default body that does nothing or
// answers false, so an implementation overrides just the events it needs. A client hands its
// handler out through CefClient::GetDisplayHandler.
class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser,
                               CefRefPtr<CefFrame> frame,
                               const CefString& url) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                  const std::vector<CefString>& icon_urls) {}
  // Also follows CefBrowserHost::ExitFullscreen, with false, when full screen was on.
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {}
  // The text is a non-const reference, so an override can change it in place.
  virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) { return false; }
  virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {}
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                                cef_log_severity_t level,
                                const CefString& message,
                                const CefString& source,
                                int line) {
    return false;
  }
  virtual bool OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize& new_size) {
    return false;
  }
  // 0.0 to 1.0 while the page loads.
  virtual void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) {}
  // The page has finished loading (after the last progress report).
  virtual void OnLoadingComplete(CefRefPtr<CefBrowser> browser) {}
};
