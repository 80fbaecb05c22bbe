/*
 * Builds the native window first and the browser inside it second, then passes what the engine
 * reports on to the view by two routes. Titles, fullscreen, shortcuts, creation and closing are
 * emitted as signals inside the engine's call, while page changes, app closing and cache clearing
 * are queued as slots and run on a later turn of the event loop. Both routes check the guarded
 * view_ pointer, so an event that comes after the view is gone is dropped.
 */
#include "app/cef_view_implementation.h"

#include <QMetaObject>
#include <QTimer>

#include "app/cef_window.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "ceflib/common/browser/pc_web_view.h"

CefView::Implementation::Implementation(const QString& url,
                                        QWindow* parentWindow,
                                        CefView* view,
                                        const QRect& rect)
    : view_(view) {
  int x = rect.left();
  int y = rect.top();
  // One pixel less than the rectangle each way: 800 x 600 gives a 799 x 599 window, and at a ratio
  // of 1.5 the browser gets 1198 x 898, as the casts cut the fraction off.
  int w = rect.width() - 1;
  int h = rect.height() - 1;
  window_ = new CefWindow(parentWindow);
  // Queued because create() and resize() below can raise the signal while this constructor still
  // runs and webView_ is null.
  QObject::connect(window_, &CefWindow::signalResize, view, &CefView::slotsResize,
                   Qt::QueuedConnection);
  window_->create();
  window_->resize(w, h);
  const double ratio = Util::devicePixelRatioOf(view);
  x = static_cast<int>(x * ratio);
  y = static_cast<int>(y * ratio);
  w = static_cast<int>(w * ratio);
  h = static_cast<int>(h * ratio);
  webView_ = PCWebView::create(this);
  const std::string utf8 = url.toStdString();
  webView_->CreateBrowser(reinterpret_cast<void*>(window_->winId()), x, y, w, h, utf8.c_str());
}

CefView::Implementation::~Implementation() {
  // The CefWindow belongs to the view's window container.
  view_ = nullptr;
  window_ = nullptr;
  // Both pointers are already null, so an event raised while the web view goes down finds no view.
  PCWebView::destroy(webView_);
  webView_ = nullptr;
}

CefWindow* CefView::Implementation::window() const {
  return window_;
}

void CefView::Implementation::reposition() {
  // QPointer also reads null when the container has deleted the window first.
  if (!window_)
    return;
  const double ratio = Util::devicePixelRatioOf(view_);
  // Logical size: PageCore applies the ratio.
  if (webView_)
    webView_->reposCefBrowser(0, 0, window_->width(), window_->height(), static_cast<float>(ratio));
}

void CefView::Implementation::closeBrowserLater() {
  if (!webView_)
    return;
  if (window_)
    window_->hide();
  // The view is the timer's context, so the call is dropped if the view dies before the timer
  // fires.
  QTimer::singleShot(0, view_.data(), [this] {
    if (webView_)
      webView_->CloseBrowserSignal();
  });
}

void CefView::Implementation::closeAllBrowsers(bool force) {
  if (window_)
    window_->hide();
  if (webView_)
    webView_->CloseAllBrowsers(force);
}

void CefView::Implementation::destroyBrowserWindow() {
  if (!window_)
    return;
  // Frees only the native window; the CefWindow object stays with its container. With the pointer
  // cleared, later calls to reposition() do nothing.
  window_->destroy();
  window_ = nullptr;
}

// The slot is looked up by name at run time, so a slot renamed in CefView still compiles here but
// is no longer called.
void CefView::Implementation::queueSlot(const char* slot) {
  if (view_)
    QMetaObject::invokeMethod(view_.data(), slot, Qt::QueuedConnection);
}

void CefView::Implementation::queueSlot(const char* slot, const char* url) {
  // The text is copied now: PageCore's buffer is valid only during its call.
  if (view_)
    QMetaObject::invokeMethod(view_.data(), slot, Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromUtf8(url ? url : "")));
}

void CefView::Implementation::OnBrowserCreated(int) {
  if (view_)
    emit view_->browserCreated(view_);
}

void CefView::Implementation::OnBrowserBeforeClose(int) {
  if (view_)
    emit view_->browserOnBeforeClose(view_);
}

void CefView::Implementation::OnBrowserLoadEnd(const char* url, int, int http_status) {
  reportQosEvent(QStringLiteral("OnBrowserLoadEnd url"), QString::fromUtf8(url ? url : ""));
  // Status 0 is reported, but neither resizes the browser nor queues the load-end slot.
  if (http_status == 0)
    return;
  reposition();
  queueSlot("slot_browserShowLoadEnd", url);
}

void CefView::Implementation::OnBrowserLoadError(int, const char* url) {
  if (!view_)
    return;
  // Emitted at once, so directly connected receivers run before the queued error slot.
  emit view_->browserLoadError(view_);
  queueSlot("slot_browserShowLoadError", url);
}

void CefView::Implementation::OnBrowserLoadFailed(const char* url) {
  queueSlot("slot_browserShowLoadError", url);
}

void CefView::Implementation::OnRenderCrashed(const char* url) {
  queueSlot("slot_browserRenderCrashed", url);
}

void CefView::Implementation::OnTitleChange(int, const char* title) {
  // Each emission owns its copy, so queued receivers read it after PageCore's call.
  if (view_)
    emit view_->setWindowTitle(QByteArray(title ? title : ""));
}

void CefView::Implementation::OnFullscreenChange(bool fullscreen) {
  if (view_)
    emit view_->setFullscreen(fullscreen);
}

void CefView::Implementation::OnCloseAppRequest() {
  queueSlot("slot_browserCloseApp");
}

void CefView::Implementation::OnClearCache() {
  queueSlot("slot_browserClearCache");
}

void CefView::Implementation::OnShortcut(bool ctrl, bool shift, bool alt, int key_code) {
  if (view_)
    emit view_->signal_shortCut(ctrl, shift, alt, key_code);
}
