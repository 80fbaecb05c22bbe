/*
 * Converts between the page's view of cookies and the engine's. Requests go in through
 * CookieDomainFromUrl, whose host can serve as the domain given to MakePageCookie; answers go out
 * through CookiesToDictionary. No state is kept between calls.
 */
#include "ceflib/common/browser/cookie_rules.h"

#include <algorithm>
#include <limits>

#include "include/cef_parser.h"

namespace pagecore {

bool HasUrlScheme(const std::string& url) {
  return url.find("://") != std::string::npos;
}

std::string CookieDomainFromUrl(const std::string& url) {
  // Text without "://", such as "example.com/a", yields an empty domain before the parser is
  // asked.
  if (!HasUrlScheme(url))
    return std::string();
  CefURLParts parts;
  if (!CefParseURL(url, parts))
    return std::string();
  return parts.host.ToString();
}

CefCookie MakePageCookie(const std::string& name,
                         const std::string& value,
                         const std::string& domain,
                         int64_t expiry_seconds) {
  CefCookie cookie;
  cookie.name = name;
  cookie.value = value;
  cookie.domain = domain;
  // With 0 or less neither expiry field is set, which leaves a session cookie.
  if (expiry_seconds > 0) {
    cookie.has_expires = 1;
    cookie.expires.SetTimeT(static_cast<time_t>(expiry_seconds));
  }
  return cookie;
}

CefRefPtr<CefDictionaryValue> CookiesToDictionary(const std::vector<CefCookie>& cookies) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  for (const CefCookie& cookie : cookies) {
    int64_t expiry = 0;
    if (cookie.has_expires)
      expiry = static_cast<int64_t>(cookie.expires.GetTimeT());
    // The page's answer carries 32-bit seconds.
    expiry = std::min<int64_t>(std::max<int64_t>(expiry, std::numeric_limits<int32_t>::min()),
                               std::numeric_limits<int32_t>::max());
    CefRefPtr<CefListValue> entry = CefListValue::Create();
    entry->SetString(0, cookie.value);
    // The clamp above keeps this cast from changing the value: 4102444800 is sent as 2147483647.
    entry->SetInt(1, static_cast<int>(expiry));
    dictionary->SetList(cookie.name, entry);
  }
  return dictionary;
}

}  // namespace pagecore
