/*
 * Forwards the calls made on a view to one reference-counted SimpleHandler, which is created with
 * the view and serves as the engine's client for its browser. Operations reach their target
 * through chained lookups, first the handler, then its main browser, then that browser's host or
 * main frame, and a null at any link ends the call early. CreateBrowser has to have produced a
 * browser before the zoom, focus, URL and move operations have an effect. On the way out, destroy
 * cuts the delegate off before it deletes the view, because the handler can live longer than the
 * view.
 */
#include "ceflib/common/browser/pc_web_view.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/util/events.h"
#include "include/cef_browser.h"
#include "include/cef_values.h"
#include "include/cefshim/window_ops.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

// The page's design width: 1351 pixels plus a 15-pixel scroll bar.
constexpr int kDesignWidth = 1351 + 15;

}  // namespace

// Owns one reference to the handler, not the handler itself. Dropping it frees the handler only
// when nobody else holds a reference, and the engine keeps one for each browser created with this
// client.
class PCWebView::Implementation {
 public:
  explicit Implementation(CefBrowserDelegate* delegate) : handler_(new SimpleHandler(delegate)) {}
  ~Implementation() {
    util::SC("~Implementation", "");
    handler_ = nullptr;
  }
  CefRefPtr<SimpleHandler> handler() const { return handler_; }

 private:
  CefRefPtr<SimpleHandler> handler_;
};

PCWebView::PCWebView(CefBrowserDelegate* delegate) : impl_(new Implementation(delegate)) {}

PCWebView::~PCWebView() {
  delete impl_;
  impl_ = nullptr;
}

PCWebView& PCWebView::operator=(const PCWebView& other) {
  impl_ = other.impl_;
  return *this;
}

PCWebView* PCWebView::create(CefBrowserDelegate* delegate) {
  // The nothrow form makes a failed allocation of the view object come back as null, so callers
  // must check the result.
  return new (std::nothrow) PCWebView(delegate);
}

int PCWebView::destroy(PCWebView* view) {
  if (!view)
    return 0;
  util::SC("~CefSimplehandler", "");
  // This must come before the delete: browsers that are still open keep the handler alive, and its
  // later events would otherwise go to a delegate whose owner may be gone.
  if (view->impl_ && view->impl_->handler())
    view->impl_->handler()->ReleaseDelegate();
  delete view;
  return 0;
}

namespace {

// The lookups return counted references, so what they find stays alive for the caller's whole
// operation even if the engine lets go of it meanwhile.
CefRefPtr<SimpleHandler> HandlerOf(PCWebView::Implementation* impl) {
  return impl ? impl->handler() : nullptr;
}

CefRefPtr<CefBrowser> MainBrowserOf(PCWebView::Implementation* impl) {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl);
  return handler ? handler->GetMainBrowser() : nullptr;
}

CefRefPtr<CefBrowserHost> HostOf(PCWebView::Implementation* impl) {
  CefRefPtr<CefBrowser> browser = MainBrowserOf(impl);
  return browser ? browser->GetHost() : nullptr;
}

}  // namespace

bool PCWebView::CreateBrowser(void* parent, int x, int y, int width, int height, const char* url) {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  if (!handler)
    return false;
  CefWindowInfo window_info;
  window_info.SetAsChild(reinterpret_cast<CefWindowHandle>(parent), CefRect(x, y, width, height));
  CefBrowserSettings settings;
  // True means the engine accepted the request, not that the browser exists. Creation is
  // asynchronous, so the main browser may still be null right after this returns.
  const bool created = CefBrowserHost::CreateBrowser(
      window_info, handler.get(), CefString(url ? url : ""), settings, nullptr, nullptr);
  if (!created)
    util::SC("Failed to create browser.", "");
  return created;
}

int PCWebView::GetCurrentBrowser() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler ? handler->GetCurrentBrowser() : -1;
}

// Without a handler the answer is true, so a caller waiting for the view to wind down does not
// wait on nothing.
bool PCWebView::IsBrowserClosing() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler ? handler->IsBrowserClosing() : true;
}

bool PCWebView::IsBrowserClosed() {
  // Tests only whether a main browser is present, so it is also true before the first browser has
  // been created.
  return !MainBrowserOf(impl_);
}

void PCWebView::CloseAllBrowsers(bool force_close) {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->CloseAllBrowsers(force_close);
}

void PCWebView::CloseBrowserSignal() {
  if (!impl_)
    return;
  CefRefPtr<CefBrowserHost> host = HostOf(impl_);
  if (!host) {
    util::SC("cef_detach_parentwnd_fail", "can not find CefBrowser or Host!");
    return;
  }
  // The browser's window leaves the host's window first, so the host can tear its own
  // window down while the engine closes the browser.
  const CefWindowHandle window = host->GetWindowHandle();
  cefshim::ShowWindow(window, false);
  if (!cefshim::DetachWindow(window))
    util::SC("cef_detach_parentwnd_fail", "old parent return nullptr!");
  // Closing goes ahead even when detaching failed. The handler needs no null check here, because
  // the host above was found through it.
  impl_->handler()->CloseAllBrowsers(false);
}

void PCWebView::LoadURL(const char* url) {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->LoadURL(CefString(url ? url : ""));
}

void PCWebView::LoadStringW(const char* text, const char* url) {
  // The main frame is looked up; nothing is loaded.
  CefRefPtr<CefBrowser> browser = MainBrowserOf(impl_);
  if (browser)
    browser->GetMainFrame();
}

void PCWebView::back() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->back();
}

void PCWebView::forward() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->forward();
}

bool PCWebView::CanGoBack() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler && handler->CanGoBack();
}

bool PCWebView::CanGoForward() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler && handler->CanGoForward();
}

void PCWebView::refresh() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->refresh();
}

void PCWebView::copy() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->copy();
}

void PCWebView::paste() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->paste();
}

bool PCWebView::appClickClose() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler && handler->appClickClose();
}

bool PCWebView::appStateChanged(const char* state) {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  return handler && handler->appStateChanged(state ? state : "");
}

void PCWebView::ClearCache() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->ClearCache();
}

void PCWebView::Logout() {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->Logout();
}

bool PCWebView::V8HandlerExecute(const char* name, std::vector<std::string> args) {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  if (!handler)
    return false;
  // Every argument travels as a string at its original index; numbers or booleans must already be
  // written as text by the caller.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < args.size(); ++i)
    list->SetString(i, args[i]);
  return handler->V8HandlerExecute(name ? name : "", list);
}

void PCWebView::ExecuteJavaScript(int browser_id, std::string script) {
  if (CefRefPtr<SimpleHandler> handler = HandlerOf(impl_))
    handler->ExecuteJavaScript(browser_id, script);
}

bool PCWebView::currentUrl(char* buffer, int length) {
  // Nothing written is no answer: the caller's buffer holds no URL.
  if (!buffer || length <= 0)
    return false;
  CefRefPtr<CefBrowser> browser = MainBrowserOf(impl_);
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame)
    return false;
  const std::string url = frame->GetURL().ToString();
  // With a length of 8, "about:blank" leaves "about:bl" and no terminating zero, yet the result is
  // still true. Callers that need a terminator must add their own.
  std::strncpy(buffer, url.c_str(), static_cast<size_t>(length));
  return true;
}

void PCWebView::setBrowserFocus() {
  CefRefPtr<CefBrowser> browser = MainBrowserOf(impl_);
  if (!browser)
    return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (frame) {
    const std::string url = frame->GetURL().ToString();
    // A blank page does not take the keyboard focus; the skipped attempt is only reported. A
    // browser without a main frame passes this test and is focused.
    if (url == "about:blank") {
      util::SCString("PCWebView::setBrowserFocus", url);
      return;
    }
  }
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
    host->SetFocus(true);
}

void PCWebView::notifyMoveOrResizeStarted() {
  CefRefPtr<SimpleHandler> handler = HandlerOf(impl_);
  if (!handler)
    return;
  // The task holds its own handler reference, so it can run after the view is deleted. The browser
  // is looked up inside the task because it may have closed between posting and running.
  CefPostTask(TID_UI, [handler] {
    CefRefPtr<CefBrowser> browser = handler->GetMainBrowser();
    if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr)
      host->NotifyMoveOrResizeStarted();
  });
}

void PCWebView::ZoomPage(int width, int height, double scale) {
  CefRefPtr<CefBrowserHost> host = HostOf(impl_);
  if (!host)
    return;
  if (scale <= 0)
    scale = 1.0;
  const int design_width = static_cast<int>(kDesignWidth * scale);
  if (width < design_width) {
    // The engine's zoom levels are powers of 1.2, so the wanted ratio is turned into an exponent.
    // At scale 1.25 the design width is 1707; a width of 1366 gives a ratio of about 0.8 and a
    // level of about -1.22.
    host->SetZoomLevel(std::log(static_cast<double>(width) / design_width) / std::log(1.2));
    return;
  }
  // No design height is set for these pages, so only the width rule applies.
  host->SetZoomLevel(0.0);
}

// Sizes are scaled and then rounded to the nearest pixel, halves away from zero: a width of 1001
// at scale 1.5 is 1501.5 and becomes 1502.
void PCWebView::reposCefBrowser(int x, int y, int width, int height, float scale) {
  CefRefPtr<CefBrowserHost> host = HostOf(impl_);
  if (!host)
    return;
  const CefWindowHandle window = host->GetWindowHandle();
  // The window can be missing or already destroyed while the host object still exists, so both
  // cases are ruled out before the move.
  if (!window || !cefshim::IsWindow(window))
    return;
  // Rounded, not truncated: the layer divides by the ratio again, and a truncated fraction
  // of a device pixel came back as a logical pixel less at ratios below 2 (1.25, 1.5).
  cefshim::MoveWindow(window, 0, 0, static_cast<int>(std::lround(width * scale)),
                      static_cast<int>(std::lround(height * scale)));
}
