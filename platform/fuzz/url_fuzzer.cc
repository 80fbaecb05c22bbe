// Feeds arbitrary text to CefParseURL and CefCreateURL, as page URLs and the URLs pages
// pass to native functions reach them, and to the cookie rules that match page URLs.
// A URL that parses is in its canonical form a fixed point (its spec parses to the same
// parts), builds back from its parts to a URL with those parts, and names a host without
// delimiters in it. A cookie completed for a URL without a path of its own goes with that URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/cookie_match.h"
#include "include/cef_parser.h"

namespace {

bool SameParts(const CefURLParts& a, const CefURLParts& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
         a.host == b.host && a.port == b.port && a.origin == b.origin && a.path == b.path &&
         a.query == b.query && a.fragment == b.fragment;
}

void CheckHost(const std::string& host) {
  if (host.empty())
    return;
  const bool bracketed = host.front() == '[' && host.back() == ']' && host.size() >= 2;
  for (size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    const bool edge = bracketed && (i == 0 || i + 1 == host.size());
    if (c <= 0x20 || c == 0x7F || std::string("/?#@\\").find(c) != std::string::npos ||
        (!edge && (c == '[' || c == ']')) || (c == ':' && !bracketed))
      std::abort();
  }
}

void CheckUrl(const std::string& text) {
  CefURLParts parts;
  if (!CefParseURL(text, parts))
    return;
  CheckHost(parts.host.ToString());
  const std::string port = parts.port.ToString();
  if (!port.empty() && (port.size() > 5 || port.find_first_not_of("0123456789") != port.npos ||
                        std::stoi(port) > 65535))
    std::abort();

  CefURLParts again;
  if (!CefParseURL(parts.spec, again) || !SameParts(parts, again) || again.spec != parts.spec)
    std::abort();

  CefString built;
  CefURLParts from_spec = parts;
  if (!CefCreateURL(from_spec, built) || built != parts.spec)
    std::abort();

  // A scheme with nothing after it ("about:") parses, but the builder wants a path or a host;
  // an opaque path ("javascript:x #f") keeps blanks and controls before a fragment, which
  // without the fragment end the text and are dropped.
  const std::string path = parts.path.ToString();
  if (path.empty() || static_cast<unsigned char>(path.back()) <= 0x20)
    return;
  CefURLParts pieces = parts;
  pieces.spec.clear();
  pieces.origin.clear();
  CefURLParts rebuilt;
  if (!CefCreateURL(pieces, built) || !CefParseURL(built, rebuilt) || !SameParts(parts, rebuilt))
    std::abort();
}

// "url\ndomain\npath", the first byte's low bit the secure flag.
void CheckCookie(const std::string& text) {
  if (text.empty())
    return;
  const bool secure = text[0] & 1;
  const size_t first = text.find('\n', 1);
  if (first == std::string::npos)
    return;
  const size_t second = text.find('\n', first + 1);
  const std::string url = text.substr(1, first - 1);
  const std::string domain =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  const std::string path = second == std::string::npos ? std::string() : text.substr(second + 1);

  CefCookie cookie;
  cookie.name = "n";
  cookie.value = "v";
  cookie.domain = domain;
  cookie.path = path;
  cookie.secure = secure;
  cefshim::CookieMatchesUrl(cookie, url);
  if (!cefshim::CanonicalizeCookieForUrl(url, cookie))
    return;
  if (cookie.path.empty() || cookie.domain.empty())
    std::abort();
  const std::string given = CefString(path).ToString();
  if (!given.empty() && given[0] == '/' && cookie.path.ToString() != given)
    std::abort();
  // Without a path of its own a cookie takes the URL's directory, so it goes with the URL
  // (unless the host itself begins with a dot, which a stored domain cannot tell from a
  // domain cookie's).
  CefURLParts parts;
  if (!CefParseURL(url, parts) || parts.host.ToString()[0] == '.')
    return;
  if ((given.empty() || given[0] != '/') && !cefshim::CookieMatchesUrl(cookie, url))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckUrl(text);
  CheckCookie(text);
  return 0;
}
