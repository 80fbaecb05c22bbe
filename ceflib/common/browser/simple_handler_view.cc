// SimpleHandler: the operations the browser view forwards. Navigation and editing act on
// the main browser; the page-signalling messages go to its renderer, or to every browser's.
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "include/cef_process_message.h"

namespace {

// Sends an argument-less message to the renderer of |browser|.
void SendEmpty(CefRefPtr<CefBrowser> browser, const char* name) {
  util::SendProcessMessage(browser, PID_RENDERER, CefProcessMessage::Create(name));
}

}  // namespace

// Returns -1 when there is no main browser, so callers must test for it before using the result as
// an identifier.
int SimpleHandler::GetCurrentBrowser() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  return browser ? browser->GetIdentifier() : -1;
}

// True means the URL was handed to the main frame, not that the page loaded. The attempt is logged
// even when no frame exists.
bool SimpleHandler::LoadURL(const CefString& url) {
  util::SCString("SimpleHandler::LoadURL", url.ToString());
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame)
    return false;
  frame->LoadURL(url);
  return true;
}

// Asks CanGoBack() first so that the result tells the caller whether a navigation was started; at
// the start of the history it is false.
bool SimpleHandler::back() {
  util::SC("SimpleHandler::back", "");
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (!browser || !browser->CanGoBack())
    return false;
  browser->GoBack();
  return true;
}

bool SimpleHandler::forward() {
  util::SC("SimpleHandler::forward", "");
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (!browser || !browser->CanGoForward())
    return false;
  browser->GoForward();
  return true;
}

bool SimpleHandler::CanGoBack() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  return browser && browser->CanGoBack();
}

bool SimpleHandler::CanGoForward() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  return browser && browser->CanGoForward();
}

// Reload() may use cached content; it is not the variant that ignores the cache.
bool SimpleHandler::refresh() {
  util::SC("SimpleHandler::refesh", "");
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (!browser)
    return false;
  browser->Reload();
  return true;
}

// Acts on the main frame, and does nothing when there is none.
void SimpleHandler::copy() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr)
    frame->Copy();
}

void SimpleHandler::paste() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr)
    frame->Paste();
}

// False tells the caller that no message was sent because the browser or its main frame is
// missing. True does not mean the page has reacted.
bool SimpleHandler::appClickClose() {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (!browser || !browser->GetMainFrame())
    return false;
  SendEmpty(browser, constants::kMsgAppClickClose);
  return true;
}

bool SimpleHandler::appStateChanged(const std::string& state) {
  CefRefPtr<CefBrowser> browser = GetMainBrowser();
  if (!browser || !browser->GetMainFrame())
    return false;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(constants::kMsgAppStateChanged);
  // The state travels as argument 0, the index the renderer side has to read.
  message->GetArgumentList()->SetString(0, state);
  util::SendProcessMessage(browser, PID_RENDERER, message);
  return true;
}

// Packs the call as two arguments, the name at 0 and the argument list at 1. Both are written
// through the message's own list, so they are in place before the send. The result is true in each
// case and carries no news of delivery.
bool SimpleHandler::V8HandlerExecute(const std::string& name, CefRefPtr<CefListValue> args) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(constants::kMsgExecuteV8Handler);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, name);
  // SetList() can take ownership of args and invalidate the caller's reference, so args should not
  // be used after this.
  list->SetList(1, args);
  SendProcessMessageToFirstBrowser(PID_RENDERER, message);
  return true;
}

// Runs in the main frame of every open browser, not just the main one, and not in subframes. The
// frame's own URL is passed as the script's source, which is what script errors will name.
void SimpleHandler::ExecuteJavaScript(int /*unused*/, const std::string& script) {
  for (const auto& browser : browsers_) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
      frame->ExecuteJavaScript(script, frame->GetURL(), 0);
  }
}

// Goes to all browsers, since each may have its own renderer to tell.
void SimpleHandler::Logout() {
  for (const auto& browser : browsers_)
    SendEmpty(browser, constants::kMsgLogoutByBrowser);
}

void SimpleHandler::ClearCache() {
  for (const auto& browser : browsers_)
    SendEmpty(browser, constants::kMsgClearCacheByBrowser);
}
