// CefBrowserDelegate: what a browser view tells its host. The host derives from it, passes
// one object to each view it creates and keeps it alive until it has destroyed that view.
// PageCore calls every operation on the engine's UI thread (the host's GUI thread). Texts
// are NUL-terminated UTF-8 owned by PageCore and valid only during the call. The
// operations' order is part of the host interface; the reserved ones are never called.
// OnBrowserCreated is defined in PageCore, so the type's vtable and type information are
// PageCore's, the same in every build.
#pragma once

#include <cstdint>

#include "ceflib/common/browser/pagecore_export.h"

class PAGECORE_EXPORT CefBrowserDelegate {
 public:
  // The view's first browser exists; its id is the view's main browser id.
  virtual void OnBrowserCreated(int browser_id);
  virtual void Reserved2(int32_t) {}
  // The view's last browser is about to close.
  virtual void OnBrowserBeforeClose(int main_browser_id) {}
  virtual void Reserved4(int32_t) {}
  virtual void OnBrowserLoadEnd(const char* url, int browser_id, int http_status) {}
  virtual void OnBrowserLoadError(int browser_id, const char* url) {}
  virtual void OnBrowserLoadFailed(const char* url) {}
  virtual void OnRenderCrashed(const char* url) {}
  virtual void OnTitleChange(int browser_id, const char* title) {}
  virtual void OnFullscreenChange(bool fullscreen) {}
  virtual void Reserved11(int32_t) {}
  virtual void Reserved12(int32_t, int32_t) {}
  virtual void Reserved13(int32_t, int32_t, int32_t) {}
  virtual void Reserved14(int32_t) {}
  // The update flow asks the host to end the program (the worker installs meanwhile).
  virtual void OnCloseAppRequest() {}
  virtual void OnClearCache() {}
  virtual void OnShortcut(bool ctrl, bool shift, bool alt, int key_code) {}
  virtual void OnWindowClose() {}
  virtual void OnDisableGpu(bool disable) {}
  // 0 to 1; 1.0 when loading is complete.
  virtual void OnLoadingProgress(double progress) {}

 protected:
  // The host owns its objects; PageCore never deletes one.
  ~CefBrowserDelegate() = default;
};
