/*
 * Carries out frame calls on the browser's one page. Calls that act on the page go through
 * WithLivePage, which moves them to the UI thread and drops them if the browser has closed by
 * then. Calls that must answer at once use LivePage directly and need an answer for when it
 * returns null.
 */
#include "browser/frame_impl.h"

#include "browser/browser_impl.h"
#include "browser/context.h"
#include "browser/renderer_links.h"
#include "browser/web_page.h"
#include "include/wrapper/cef_helpers.h"

namespace cefshim {

FrameImpl::FrameImpl(CefRefPtr<BrowserImpl> browser) : browser_(browser) {}

bool FrameImpl::IsValid() {
  return !browser_->closed();
}

// Null means either the wrong thread or a closed browser, and callers cannot tell which.
WebPage* FrameImpl::LivePage() {
  if (!OnUiThread() || browser_->closed())
    return nullptr;
  return browser_->page();
}

// The closed check happens when the task runs, not when it is posted, because the browser can
// close in between. |self| keeps the frame, and through it the browser object, alive until then.
void FrameImpl::WithLivePage(std::function<void(WebPage*)> act) {
  CefRefPtr<FrameImpl> self(this);
  auto run = [self, act] {
    if (WebPage* page = self->LivePage())
      act(page);
  };
  if (OnUiThread())
    run();
  else
    PostUi(run);
}

void FrameImpl::RunPageAction(int action) {
  WithLivePage([action](WebPage* page) {
    page->triggerAction(static_cast<QWebEnginePage::WebAction>(action));
  });
}

void FrameImpl::Undo() {
  RunPageAction(QWebEnginePage::Undo);
}
void FrameImpl::Redo() {
  RunPageAction(QWebEnginePage::Redo);
}
void FrameImpl::Cut() {
  RunPageAction(QWebEnginePage::Cut);
}
void FrameImpl::Copy() {
  RunPageAction(QWebEnginePage::Copy);
}
void FrameImpl::Paste() {
  RunPageAction(QWebEnginePage::Paste);
}
void FrameImpl::Delete() {
  // Deleting the selection is what an empty paste does to it; Qt has no own action.
  WithLivePage(
      [](WebPage* page) { page->runJavaScript(QStringLiteral("document.execCommand('delete')")); });
}
void FrameImpl::SelectAll() {
  RunPageAction(QWebEnginePage::SelectAll);
}
void FrameImpl::ViewSource() {
  RunPageAction(QWebEnginePage::ViewSource);
}

// Qt delivers the HTML through a callback, so the visitor may run after this method has returned.
// If the browser has closed, the visitor is not called.
void FrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  WithLivePage([visitor](WebPage* page) {
    if (visitor)
      page->toHtml([visitor](const QString& html) { visitor->Visit(html.toStdString()); });
  });
}

void FrameImpl::GetText(CefRefPtr<CefStringVisitor> visitor) {
  WithLivePage([visitor](WebPage* page) {
    if (visitor)
      page->toPlainText([visitor](const QString& text) { visitor->Visit(text.toStdString()); });
  });
}

void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request) {
  if (!request)
    return;
  // The page loads requests itself; only the URL is carried over (Qt offers no way to
  // hand it a prepared request with headers and upload data for a main-frame load).
  LoadURL(request->GetURL());
}

void FrameImpl::LoadURL(const CefString& url) {
  const QUrl target = QUrl(QString::fromStdString(url.ToString()));
  WithLivePage([target](WebPage* page) { page->load(target); });
}

// |script_url| and the line number are not passed on; the script runs without them and its result
// is discarded.
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int) {
  const QString script = QString::fromStdString(code.ToString());
  WithLivePage([script](WebPage* page) { page->runJavaScript(script); });
}

// Off the UI thread this answers false whatever the real focus is.
bool FrameImpl::IsFocused() {
  WebPage* page = LivePage();
  return page && page->view() && page->view()->hasFocus();
}

int64_t FrameImpl::GetIdentifier() {
  return browser_->state().main_frame_id();
}

CefString FrameImpl::GetURL() {
  WebPage* page = LivePage();
  // Off the UI thread, or once the browser has closed, the URL recorded in the browser's state is
  // returned instead of asking the page.
  if (!page)
    return browser_->state().main_frame_url();
  return page->url().toString().toStdString();
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  return browser_.get();
}

void FrameImpl::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  // Only messages to the renderer are sent; another target, a null message or a closed browser
  // ends the call without any report to the caller.
  if (target_process != PID_RENDERER || !message)
    return;
  Context* context = Context::Get();
  if (!context || !IsValid())
    return;
  context->renderer_links()->Send(browser_->GetIdentifier(), message);
}

}  // namespace cefshim
