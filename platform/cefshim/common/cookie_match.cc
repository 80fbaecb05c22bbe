/*
 * Decides whether a stored cookie goes with a URL and fills in a new cookie's domain and path from
 * the URL that sets it. Both directions share the same domain and scheme helpers and the same
 * convention: a leading dot in the stored domain marks a domain cookie, no dot a host-only one.
 * Canonicalizing writes that form and matching reads it, so the two must change together.
 */
#include "common/cookie_match.h"

#include <cctype>

#include "base/common/text.h"
#include "include/cef_parser.h"

namespace cefshim {
namespace {

bool IsIpAddress(const std::string& host) {
  if (!host.empty() && host[0] == '[')
    return true;
  for (char c : host) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
      return false;
  }
  return !host.empty();
}

// RFC 6265 domain match of a cookie domain ("example.com", without the dot) and a host.
bool DomainMatches(const std::string& domain, const std::string& host) {
  if (host == domain)
    return true;
  if (IsIpAddress(host) || host.size() <= domain.size())
    return false;
  // The character before the suffix must be a dot: "a.example.com" matches "example.com", but
  // "badexample.com" has a "d" there and does not.
  return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 path match.
bool PathMatches(const std::string& cookie_path, const std::string& request_path) {
  if (cookie_path.empty() || cookie_path == request_path)
    return true;
  if (request_path.compare(0, cookie_path.size(), cookie_path) != 0)
    return false;
  // The request path is longer than the cookie path by now, so the index is in range. "/a" covers
  // "/a/b" but not "/ab".
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

bool IsSecureScheme(const std::string& scheme) {
  return scheme == "https" || scheme == "wss";
}

}  // namespace

bool CookieMatchesUrl(const CefCookie& cookie, const CefString& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts))
    return false;
  std::string host = parts.host.ToString();
  std::string domain = plat::Lower(cookie.domain.ToString());
  if (domain.empty())
    return false;
  bool host_only = domain[0] != '.';
  if (host_only) {
    if (domain != host)
      return false;
  } else if (!DomainMatches(domain.substr(1), host)) {
    return false;
  }
  std::string path = parts.path.ToString();
  if (path.empty())
    path = "/";
  if (!PathMatches(cookie.path.ToString(), path))
    return false;
  if (cookie.secure && !IsSecureScheme(parts.scheme.ToString()))
    return false;
  return true;
}

bool CanonicalizeCookieForUrl(const CefString& url, CefCookie& cookie) {
  CefURLParts parts;
  if (!CefParseURL(url, parts) || parts.host.empty())
    return false;
  std::string name = cookie.name.ToString();
  for (char c : name) {
    // "=" is refused in the name, where it would end the name early, but allowed in the value.
    if (c == ';' || c == '=' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  std::string value = cookie.value.ToString();
  for (char c : value) {
    if (c == ';' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  if (name.empty() && value.empty())
    return false;
  std::string host = parts.host.ToString();
  std::string domain = plat::Lower(cookie.domain.ToString());
  if (domain.empty()) {
    cookie.domain = host;  // host-only
  } else {
    std::string bare = domain[0] == '.' ? domain.substr(1) : domain;
    if (bare.empty() || !DomainMatches(bare, host))
      return false;
    if (IsIpAddress(host)) {
      cookie.domain = host;  // an address can only have host-only cookies
    } else {
      // A domain without an inner dot ("com") would cover a whole top-level domain.
      if (bare.find('.') == std::string::npos && bare != host)
        return false;
      cookie.domain = "." + bare;
    }
  }
  std::string path = cookie.path.ToString();
  if (path.empty() || path[0] != '/') {
    // The URL's directory: its path up to, not including, the last "/" (at least "/").
    std::string url_path = parts.path.ToString();
    // "/a/b" gives "/a", while "/a" has its only slash at 0 and gives "/".
    size_t slash = url_path.rfind('/');
    path = slash == std::string::npos || slash == 0 ? "/" : url_path.substr(0, slash);
  }
  cookie.path = path;
  if (cookie.secure && !IsSecureScheme(parts.scheme.ToString()))
    return false;
  return true;
}

bool CookieIsExpired(const CefCookie& cookie, time_t now) {
  // A cookie without an expiry never counts as expired here.
  return cookie.has_expires && !cookie.expires.IsEmpty() && cookie.expires.GetTimeT() <= now;
}

}  // namespace cefshim
