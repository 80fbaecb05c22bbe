// The cookie queries behind Util_QueryCacheValue and Util_QueryListCacheValue: the cookies
// the engine would send to a URL (HttpOnly ones included), as a name-to-value map.
//
// The engine visits cookies on its UI thread. Called on the UI thread, the query returns
// as soon as the visit has run (the engine layer visits its cookie mirror before
// returning), so the UI thread is never held. Called elsewhere, it waits until the visit
// has run on the UI thread, at most 5 seconds; after a time-out it takes what the visitor
// has collected so far, under the visitor's lock.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "include/cef_cookie.h"

class CTempCookieVisitor : public CefCookieVisitor {
 public:
  CTempCookieVisitor() = default;

  // Once per cookie, on the UI thread.
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override;
  // Marks the visit as over (the engine has nothing more to visit).
  void Finish();
  // Waits until the visit is over, at most |timeout_ms|; true when it is.
  bool Wait(int timeout_ms);
  // A copy of the cookies collected so far.
  std::map<std::string, std::string> Cookies();

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::map<std::string, std::string> cookies_;
  IMPLEMENT_REFCOUNTING(CTempCookieVisitor);
};

namespace pagecore {

// The longest a query off the UI thread waits for the engine.
constexpr int kCookieQueryTimeoutMs = 5000;

// False for an empty URL or when the engine has no cookie store (or refuses the visit).
bool QueryCookies(const std::string& url, std::map<std::string, std::string>* cookies);

}  // namespace pagecore
