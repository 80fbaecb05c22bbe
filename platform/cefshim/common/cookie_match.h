// Cookie rules shared by the cookie store mirror and the test fakes: which cookies go with
// a URL, and how a cookie set for a URL is completed.
#pragma once

#include <ctime>

#include "include/cef_base.h"

namespace cefshim {

// True when |cookie| would be sent with a request to |url|: the domain matches (a domain
// cookie, ".example.com", matches example.com and its subdomains; a host-only cookie,
// "example.com", only that host), the path matches (the cookie path, or a path below it at
// a "/"), and a secure cookie goes only to https and wss. Expiry is not checked here.
bool CookieMatchesUrl(const CefCookie& cookie, const CefString& url);

// Completes |cookie| as set for |url|: an empty domain makes it host-only for the URL's host;
// a given domain becomes a domain cookie (leading ".") and must match the URL's host; an
// empty path becomes the URL's directory. False when the cookie cannot be set for |url|
// (invalid URL or name, foreign domain, a secure cookie from a non-secure URL).
bool CanonicalizeCookieForUrl(const CefString& url, CefCookie& cookie);

// True when the cookie has an expiry at or before |now| (seconds since 1970).
bool CookieIsExpired(const CefCookie& cookie, time_t now);

}  // namespace cefshim
