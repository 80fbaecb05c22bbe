/*
 * Defines PCWebView's methods without a browser: actions are counted or appended to one shared
 * State, and most queries are answered from its fields. That State belongs to the process, not to
 * a view, so it outlives destroy() and carries over between tests until Reset() is called.
 */
#include "app/tests/fake_pc_web_view.h"

#include <cstring>

#include "ceflib/common/browser/pc_web_view.h"

namespace fakeview {

State& Last() {
  static State state;
  return state;
}

void Reset() {
  // Assigns into the same object, so references from Last() stay valid, while the recorded calls
  // go and the answers return to their defaults.
  Last() = State();
}

}  // namespace fakeview

using fakeview::Last;

PCWebView::PCWebView(CefBrowserDelegate*) {}
PCWebView::~PCWebView() = default;

PCWebView* PCWebView::create(CefBrowserDelegate* delegate) {
  // Only create() records the delegate; the constructor ignores it.
  Last().delegate = delegate;
  return new PCWebView(delegate);
}

int PCWebView::destroy(PCWebView* view) {
  ++Last().destroyed;
  delete view;
  return 0;
}

bool PCWebView::CreateBrowser(void* parent, int x, int y, int width, int height, const char* url) {
  // The url becomes a std::string, so it must not be null.
  Last().creates.push_back({parent, x, y, width, height, url});
  return true;
}

int PCWebView::GetCurrentBrowser() {
  return Last().currentBrowser;
}
bool PCWebView::IsBrowserClosing() {
  return Last().closing;
}
bool PCWebView::IsBrowserClosed() {
  return Last().closed;
}
void PCWebView::CloseAllBrowsers(bool) {
  ++Last().closeAll;
}
void PCWebView::CloseBrowserSignal() {
  ++Last().closeSignals;
}
void PCWebView::LoadURL(const char* url) {
  Last().loads.push_back(url);
}
void PCWebView::back() {}
void PCWebView::forward() {}
bool PCWebView::CanGoBack() {
  return false;
}
bool PCWebView::CanGoForward() {
  return false;
}
void PCWebView::refresh() {}
void PCWebView::copy() {}
void PCWebView::paste() {}
void PCWebView::ClearCache() {}
void PCWebView::Logout() {}
bool PCWebView::V8HandlerExecute(const char*, std::vector<std::string>) {
  return true;
}
void PCWebView::ExecuteJavaScript(int, std::string script) {
  Last().scripts.push_back(script);
}
bool PCWebView::currentUrl(char* buffer, int length) {
  const std::string& url = Last().currentUrl;
  if (!buffer || length <= 0 || url.empty())
    return false;
  // Zeroing first terminates a short url: 5 characters in a buffer of 8 leave three zero bytes,
  // while 8 or more leave none.
  std::memset(buffer, 0, static_cast<size_t>(length));
  std::memcpy(buffer, url.data(), std::min(url.size(), static_cast<size_t>(length)));
  return true;
}
void PCWebView::setBrowserFocus() {
  ++fakeview::Last().focusCalls;
}
void PCWebView::notifyMoveOrResizeStarted() {}
void PCWebView::reposCefBrowser(int x, int y, int width, int height, float scale) {
  Last().repositions.push_back({x, y, width, height, scale});
}
