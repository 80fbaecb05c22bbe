/*
 * Keeps cookies in a vector and serves them through the cookie manager interface. Each public call
 * is recorded first, so refused calls show up too. Visits walk a filtered copy of the store, while
 * setting and deleting change the vector before they return and report the result through
 * RunOnUiOrNow. An unavailable store answers false to visits, sets, deletes and flushes without
 * calling back.
 */
#include "testing/fake_cookie_manager.h"

#include <algorithm>
#include <ctime>

#include "common/cookie_match.h"
#include "include/cef_parser.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"

namespace cefshim {
namespace fakes {

void RunOnUiOrNow(std::function<void()> fn) {
  // A task the UI thread refuses is run here instead, so |fn| is not lost when posting fails.
  if (GetThreadRunner(TID_UI) && CefPostTask(TID_UI, fn))
    return;
  fn();
}

namespace {

// Name, domain and path together identify a cookie; value and flags do not count, so a new value
// replaces the old cookie.
bool SameCookie(const CefCookie& a, const CefCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

void FakeCookieManager::SetSupportedSchemes(const std::vector<CefString>& schemes,
                                            CefRefPtr<CefCompletionCallback> callback) {
  calls_.push_back("SetSupportedSchemes(" + std::to_string(schemes.size()) + ")");
  if (callback)
    RunOnUiOrNow([callback] { callback->OnComplete(); });
}

void FakeCookieManager::Visit(std::vector<CefCookie> list, CefRefPtr<CefCookieVisitor> visitor) {
  // The task works on its own copy of the list and holds a reference to the store, so removals do
  // not shift the walk and the store outlives a posted visit.
  auto run = [self = CefRefPtr<FakeCookieManager>(this), list, visitor] {
    int total = static_cast<int>(list.size());
    for (int i = 0; i < total; ++i) {
      bool remove = false;
      bool go_on = visitor->Visit(list[static_cast<size_t>(i)], i, total, remove);
      // Removal comes before the stop check, so a visitor that asks for both still has this cookie
      // deleted.
      if (remove)
        self->Remove(list[static_cast<size_t>(i)]);
      if (!go_on)
        break;
    }
  };
  if (CefCurrentlyOn(TID_UI) || !GetThreadRunner(TID_UI))
    run();
  else
    CefPostTask(TID_UI, run);
}

bool FakeCookieManager::VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) {
  calls_.push_back("VisitAllCookies");
  if (unavailable_ || !visitor)
    return false;
  time_t now = std::time(nullptr);
  std::vector<CefCookie> list;
  for (const CefCookie& c : cookies_) {
    if (!CookieIsExpired(c, now))
      list.push_back(c);
  }
  // An empty list makes no visitor call, yet the answer is true.
  Visit(std::move(list), visitor);
  return true;
}

bool FakeCookieManager::VisitUrlCookies(const CefString& url,
                                        bool includeHttpOnly,
                                        CefRefPtr<CefCookieVisitor> visitor) {
  calls_.push_back("VisitUrlCookies(" + url.ToString() + ")");
  CefURLParts parts;
  if (unavailable_ || !visitor || !CefParseURL(url, parts))
    return false;
  time_t now = std::time(nullptr);
  std::vector<CefCookie> list;
  for (const CefCookie& c : cookies_) {
    if (CookieIsExpired(c, now) || (c.httponly && !includeHttpOnly) || !CookieMatchesUrl(c, url))
      continue;
    list.push_back(c);
  }
  // Longer paths first, then older cookies first, as they would be sent.
  std::stable_sort(list.begin(), list.end(), [](const CefCookie& a, const CefCookie& b) {
    // A path of "/a/b" (4) goes ahead of "/a" (2). Equal lengths keep the store's order, which is
    // why the sort must be stable.
    return a.path.length() > b.path.length();
  });
  Visit(std::move(list), visitor);
  return true;
}

bool FakeCookieManager::SetCookie(const CefString& url,
                                  const CefCookie& cookie,
                                  CefRefPtr<CefSetCookieCallback> callback) {
  calls_.push_back("SetCookie(" + url.ToString() + "," + cookie.name.ToString() + ")");
  if (unavailable_)
    return false;
  CefCookie c = cookie;
  bool ok = CanonicalizeCookieForUrl(url, c);
  if (ok) {
    // Canonicalizing can change the fields that identify the cookie, so the old one is looked up
    // by its result. A cookie it rejects leaves the store untouched.
    Remove(c);
    if (c.creation.IsEmpty())
      c.creation.Now();
    // A cookie that has already expired only deletes its namesake, as in a real store.
    if (!CookieIsExpired(c, std::time(nullptr)))
      cookies_.push_back(c);
  }
  if (callback)
    RunOnUiOrNow([callback, ok] { callback->OnComplete(ok); });
  return ok;
}

void FakeCookieManager::Remove(const CefCookie& cookie) {
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const CefCookie& c) { return SameCookie(c, cookie); }),
                 cookies_.end());
}

bool FakeCookieManager::DeleteCookies(const CefString& url,
                                      const CefString& cookie_name,
                                      CefRefPtr<CefDeleteCookiesCallback> callback) {
  calls_.push_back("DeleteCookies(" + url.ToString() + "," + cookie_name.ToString() + ")");
  if (unavailable_)
    return false;
  CefURLParts parts;
  if (!url.empty() && !CefParseURL(url, parts))
    return false;
  size_t before = cookies_.size();
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const CefCookie& c) {
                                  if (!cookie_name.empty() && c.name != cookie_name)
                                    return false;
                                  // With both arguments empty everything goes; a name alone
                                  // deletes it on every site; a URL alone deletes whatever matches
                                  // it.
                                  return url.empty() || CookieMatchesUrl(c, url);
                                }),
                 cookies_.end());
  // Five cookies before and three after report 2; no match reports 0 and still answers true.
  int deleted = static_cast<int>(before - cookies_.size());
  if (callback)
    RunOnUiOrNow([callback, deleted] { callback->OnComplete(deleted); });
  return true;
}

bool FakeCookieManager::FlushStore(CefRefPtr<CefCompletionCallback> callback) {
  calls_.push_back("FlushStore");
  if (unavailable_)
    return false;
  if (callback)
    RunOnUiOrNow([callback] { callback->OnComplete(); });
  return true;
}

}  // namespace fakes
}  // namespace cefshim
