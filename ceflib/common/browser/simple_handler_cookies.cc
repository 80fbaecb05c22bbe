// SimpleHandler: the page's cookie requests, on the engine's global cookie store. A page's
// cookie is scoped to the host of the URL it names; reads answer with a dictionary of
// name -> [value, expiry] once the engine's visit is over. Answers carry the request's id.
#include <ctime>
#include <string>
#include <vector>

#include "ceflib/common/browser/cookie_rules.h"
#include "ceflib/common/browser/page_text_rules.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/test_visitor.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/page_request_id.h"
#include "ceflib/common/util/events.h"

namespace {

// The accounts address whose cookies a logout clears when the page names none
// (config.json's "accounts_url" overrides it).
constexpr char kDefaultAccountsUrl[] = "https://accounts.google.com/";

std::string AccountsUrl() {
  const std::string configured = util::GetConfigString("accounts_url");
  return configured.empty() ? kDefaultAccountsUrl : configured;
}

}  // namespace

void SimpleHandler::onMsgSetCookie(CefRefPtr<CefBrowser> browser,
                                   CefProcessId source_process,
                                   CefRefPtr<CefProcessMessage> message,
                                   bool& handled) {
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  const std::string url = args->GetString(0).ToString();
  if (!pagecore::HasUrlScheme(url)) {
    handled = true;
    util::SCString("SET_COOKIE_ERROR", pagecore::SanitizePageLogLine(url));
    return;
  }
  const std::string domain = pagecore::CookieDomainFromUrl(url);
  int64_t expiry = static_cast<int64_t>(time(nullptr)) + pagecore::kDefaultCookieLifetimeSeconds;
  // The expiry place holds null when the page gave none.
  if (args->GetSize() >= 4 && args->GetType(3) == VTYPE_INT)
    expiry = args->GetInt(3);
  const std::string name = args->GetString(1).ToString();
  const CefCookie cookie =
      pagecore::MakePageCookie(name, args->GetString(2).ToString(), domain, expiry);

  bool set = false;
  bool flushed = false;
  if (CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr)) {
    set = manager->SetCookie(url, cookie, this);
    util::DebugPrint("====>SetCookie:%d", set ? 1 : 0);
    flushed = manager->FlushStore(nullptr);
    util::DebugPrint("====>FlushStore:%d", flushed ? 1 : 0);
  }
  // Name and domain only: cookie values stay out of the log.
  LogWithLevel(1, "SimpleHandler::onMsgSetCookie name={} domain={} set={} flush={}",
               pagecore::SanitizePageLogLine(name), domain, set ? 1 : 0, flushed ? 1 : 0);

  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(message->GetName());
  page_request::CopyRequestId(message, answer);
  util::SendProcessMessage(browser, PID_RENDERER, answer);
  handled = true;
}

void SimpleHandler::onMsgGetAllCookies(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  const std::string url = message->GetArgumentList()->GetString(0).ToString();
  const std::string name = message->GetName().ToString();
  CefRefPtr<TestVisitor> visitor =
      new TestVisitor([name, browser, message](const std::vector<CefCookie>& cookies) {
        CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(name);
        answer->GetArgumentList()->SetDictionary(0, pagecore::CookiesToDictionary(cookies));
        page_request::CopyRequestId(message, answer);
        util::SendProcessMessage(browser, PID_RENDERER, answer);
      });
  // Whether or not the visit starts, the answer goes out when the visitor is let go.
  if (manager)
    manager->VisitUrlCookies(url, true, visitor);
}

void SimpleHandler::onMsgClearCookie(CefRefPtr<CefBrowser> browser,
                                     CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message,
                                     bool& handled) {
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr))
    manager->DeleteCookies(args->GetString(0), args->GetString(1), nullptr);
}

void SimpleHandler::onMsgLogoutGoogleAccount(CefRefPtr<CefBrowser> browser,
                                             CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message,
                                             bool& handled) {
  util::SC("SimpleHandler::onMsgLogoutGoogleAccount", "");
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (!manager)
    return;
  std::string url = AccountsUrl();
  if (message->GetArgumentList()->GetSize() >= 1)
    url = message->GetArgumentList()->GetString(0).ToString();
  CefRefPtr<TestVisitor> visitor =
      new TestVisitor([manager, url](const std::vector<CefCookie>& cookies) {
        for (const CefCookie& cookie : cookies)
          manager->DeleteCookies(url, cookie.name, nullptr);
      });
  manager->VisitUrlCookies(url, true, visitor);
}
