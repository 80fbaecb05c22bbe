// The rules of the page's cookie requests: which domain a page's cookie is set for, its
// expiry, and the dictionary a page gets for "msg_get_all_cookies". Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/cef_values.h"
#include "include/internal/cef_types_wrappers.h"

namespace pagecore {

// A cookie without an expiry of its own lives this long (365 days).
constexpr int64_t kDefaultCookieLifetimeSeconds = 31536000;

// Whether the text is a URL the set request accepts at all (it holds "://").
bool HasUrlScheme(const std::string& url);

// The domain a page's cookie is set for: the URL's host (no port, path or query), so the
// engine scopes it to exactly the host the page named. Empty when the URL has no host.
std::string CookieDomainFromUrl(const std::string& url);

// The cookie a page asks for: a session cookie when |expiry_seconds| (seconds since 1970)
// is 0 or less, else one that expires then.
CefCookie MakePageCookie(const std::string& name,
                         const std::string& value,
                         const std::string& domain,
                         int64_t expiry_seconds);

// name -> [value, expiry in seconds since 1970 (0 without one)]; a later cookie of the same
// name replaces an earlier one.
CefRefPtr<CefDictionaryValue> CookiesToDictionary(const std::vector<CefCookie>& cookies);

}  // namespace pagecore
