// An in-memory cookie store with the engine's rules (host-only and domain cookies, paths,
// secure, HttpOnly, expiry), for unit tests of cookie code without a browser. Visits made on
// the UI thread run before the call returns; completion callbacks are posted to the UI
// thread when one is set up (FakeThreads), else run at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "include/cef_cookie.h"

namespace cefshim {
namespace fakes {

class FakeCookieManager : public CefCookieManager {
 public:
  void SetSupportedSchemes(const std::vector<CefString>& schemes,
                           CefRefPtr<CefCompletionCallback> callback) override;
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override;
  bool VisitUrlCookies(const CefString& url,
                       bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override;
  bool SetCookie(const CefString& url,
                 const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override;
  bool DeleteCookies(const CefString& url,
                     const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override;
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override;

  // Test side.
  std::vector<CefCookie> cookies() const { return cookies_; }
  // Every call as text: "SetCookie(url,name)", "DeleteCookies(url,name)", ...
  const std::vector<std::string>& calls() const { return calls_; }
  // Makes every later call fail (as a store that cannot be reached).
  void set_unavailable(bool unavailable) { unavailable_ = unavailable; }

 private:
  void Visit(std::vector<CefCookie> list, CefRefPtr<CefCookieVisitor> visitor);
  void Remove(const CefCookie& cookie);

  std::vector<CefCookie> cookies_;
  std::vector<std::string> calls_;
  bool unavailable_ = false;
  IMPLEMENT_REFCOUNTING(FakeCookieManager);
};

// Runs |fn| on the UI thread: posted when one is registered, else at once.
void RunOnUiOrNow(std::function<void()> fn);

}  // namespace fakes
}  // namespace cefshim
