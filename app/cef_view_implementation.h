// CefView::Implementation: the private half of a browser view. It owns the view's
// PCWebView, creates the browser in the view's CefWindow with the geometry in device
// pixels, keeps the browser sized to that window, closes it, and hears PageCore's events
// for it (CefBrowserDelegate), turning them into the view's signals or queued slots so
// that widgets change outside PageCore's call. GUI thread (the engine's UI thread) only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

#include "app/cef_view.h"
#include "ceflib/common/browser/cef_browser_delegate.h"

class CefWindow;
class PCWebView;
class QWindow;

class CefView::Implementation : public CefBrowserDelegate {
 public:
  Implementation(const QString& url, QWindow* parentWindow, CefView* view, const QRect& rect);
  virtual ~Implementation();

  PCWebView* webView() const { return webView_; }
  CefWindow* window() const;

  void reposition();
  void closeBrowserLater();
  void closeAllBrowsers(bool force);
  void destroyBrowserWindow();

  // CefBrowserDelegate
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

 private:
  void queueSlot(const char* slot);
  void queueSlot(const char* slot, const char* url);

  PCWebView* webView_ = nullptr;
  // Owned by the view's window container (a child of its parent window), which may go first.
  QPointer<CefWindow> window_;
  QPointer<CefView> view_;
};
