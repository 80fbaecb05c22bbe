// The host's CefBrowserDelegate: logs every call; after the first load end it saves a
// screenshot of the window (when asked) and replaces it every quarter second, so a reader
// waits for the picture it expects however late the page paints; and when the view's last browser
// closes it ends the engine's message loop.
#pragma once

#include <string>

#include "ceflib/common/browser/cef_browser_delegate.h"
#include "tests/e2e/pagecore_host/event_log.h"

class QWidget;

namespace pagecore_host {

class HostDelegate : public CefBrowserDelegate {
 public:
  HostDelegate(EventLog* log, QWidget* window, std::string screenshot_path);

  void OnBrowserCreated(int browser_id) override;
  void OnBrowserBeforeClose(int main_browser_id) override;
  void OnBrowserLoadEnd(const char* url, int browser_id, int http_status) override;
  void OnBrowserLoadError(int browser_id, const char* url) override;
  void OnBrowserLoadFailed(const char* url) override;
  void OnRenderCrashed(const char* url) override;
  void OnTitleChange(int browser_id, const char* title) override;
  void OnFullscreenChange(bool fullscreen) override;
  void OnCloseAppRequest() override;
  void OnClearCache() override;
  void OnShortcut(bool ctrl, bool shift, bool alt, int key_code) override;
  void OnWindowClose() override;
  void OnDisableGpu(bool disable) override;
  void OnLoadingProgress(double progress) override;

 private:
  void SaveScreenshot();

  EventLog* log_;
  QWidget* window_;
  std::string screenshot_path_;
  bool screenshot_taken_ = false;
  bool screenshot_logged_ = false;
};

}  // namespace pagecore_host
