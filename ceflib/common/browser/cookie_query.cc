/*
 * Collects the cookies of a URL into a map and serves two buffer-filling queries from it.
 * QueryCookies starts the engine's visit, the visitor gathers the pairs under its mutex, and a
 * done flag with a condition variable tells a waiting thread that the visit is over. Both Util_
 * functions then look names up in a copy of that map, so they work without the visitor's lock.
 */
#include "ceflib/common/browser/cookie_query.h"

#include <chrono>

#include "ceflib/common/browser/buffer_copy.h"
#include "ceflib/common/browser/page_core_api.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

// |count| is the zero-based index of this cookie among |total|. Returning true asks for the next
// one, and |deleteCookie| stays false so that reading leaves the store unchanged.
bool CTempCookieVisitor::Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) {
  deleteCookie = false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Index 0 begins a new visit, so pairs from an earlier one do not mix with it.
  if (count == 0)
    cookies_.clear();
  if (count == total)
    return false;
  const std::string name = cookie.name.ToString();
  const std::string value = cookie.value.ToString();
  // A cookie with an empty name or value is left out, so a lookup reports it as not found. A later
  // cookie of the same name replaces the earlier value.
  if (!name.empty() && !value.empty())
    cookies_[name] = value;
  // With a total of 3, index 2 is the last (2 + 1 == 3), and a waiter wakes here without needing
  // the posted marker.
  if (total == 0 || count + 1 == total) {
    done_ = true;
    done_changed_.notify_all();
  }
  return true;
}

void CTempCookieVisitor::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  done_changed_.notify_all();
}

bool CTempCookieVisitor::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers a visit that ended before the wait began as well as spurious wake-ups;
  // the result is |done_| when the wait ends.
  return done_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [this] { return done_; });
}

std::map<std::string, std::string> CTempCookieVisitor::Cookies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

namespace pagecore {

// |cookies| must not be null and is written only on success. True means that the visit was
// accepted, so it also comes with an empty map or after a time-out.
bool QueryCookies(const std::string& url, std::map<std::string, std::string>* cookies) {
  if (url.empty())
    return false;
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (!manager)
    return false;
  CefRefPtr<CTempCookieVisitor> visitor = new CTempCookieVisitor();
  if (!manager->VisitUrlCookies(url, true, visitor.get()))
    return false;
  if (CefCurrentlyOn(TID_UI)) {
    // The visit has run before the call returned; waiting here would only hold the very
    // thread the engine visits on.
    visitor->Finish();
  } else {
    // The engine visits in order on its UI thread, so a marker posted after the visit runs
    // once every cookie has been seen, also when there are none (then Visit never runs).
    CefRefPtr<CTempCookieVisitor> marker = visitor;
    // The task's own reference keeps the visitor alive if the wait times out before the marker
    // runs. When the post fails nothing would signal an empty visit, so the wait is skipped.
    if (CefPostTask(TID_UI, [marker] { marker->Finish(); }))
      visitor->Wait(kCookieQueryTimeoutMs);
  }
  *cookies = visitor->Cookies();
  return true;
}

}  // namespace pagecore

bool Util_QueryCacheValue(const char* url, const char* name, char* buffer, int length) {
  // The buffer is checked before the query, so an unusable one ends the call without a wait.
  if (!url || !pagecore::ClearBuffer(buffer, length))
    return false;
  std::map<std::string, std::string> cookies;
  if (!pagecore::QueryCookies(url, &cookies))
    return false;
  // A null name is looked up as "", which Visit never stores, so it ends as not found.
  auto found = cookies.find(name ? name : "");
  if (found == cookies.end())
    return false;
  return pagecore::CopyToBuffer(found->second, buffer, length);
}

// One query serves all the names, so the caller waits for the engine at most once. True says that
// the query ran, not that each name was found.
bool Util_QueryListCacheValue(const char* url,
                              const char** names,
                              char** buffers,
                              int count,
                              int length) {
  if (!url || length < 1)
    return false;
  std::map<std::string, std::string> cookies;
  if (!pagecore::QueryCookies(url, &cookies))
    return false;
  for (int i = 0; names && buffers && i < count; ++i) {
    auto found = cookies.find(names[i] ? names[i] : "");
    if (found != cookies.end())
      pagecore::CopyToBuffer(found->second, buffers[i], length);
    else
      pagecore::ClearBuffer(buffers[i], length);
  }
  return true;
}
