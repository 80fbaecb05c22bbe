// Feeds arbitrary text to the TLS rule's URL reading (plat::UrlHost, plat::UrlPort) and to
// the rule itself. A setting made of a URL's host (and port) exempts that URL. A URL in the
// canonical form the engine hands over (QUrl's, ASCII) names the host and port QUrl reads,
// and CefParseURL, which the cookie rules go by, reads the same host (where they read one).
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/common/text.h"
#include "base/tls_rule/tls_insecure_host.h"
#include "base/tls_rule/url_parts.h"
#include "include/cef_parser.h"

namespace {

std::string WithoutBrackets(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

void CheckRule(const std::string& url, const std::string& host, int port) {
  if (host.empty())
    return;
  const std::string named = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  plat::TlsInsecureHost rule;
  rule.Set(named);
  if (!rule.MatchesHost(host) || !rule.MatchesUrl(url))
    std::abort();
  if (port < 1 || port > 65535)
    return;
  rule.Set(named + ":" + std::to_string(port));
  if (!rule.MatchesUrl(url))
    std::abort();
  rule.Set(named + ":" + std::to_string(port == 65535 ? 1 : port + 1));
  if (rule.MatchesUrl(url))
    std::abort();
}

void CheckAgainstQUrl(const std::string& url, const std::string& host, int port) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return;
  }
  const QUrl parsed(QString::fromLatin1(url.data(), static_cast<int>(url.size())),
                    QUrl::StrictMode);
  if (!parsed.isValid() || parsed.toString(QUrl::FullyEncoded).toStdString() != url)
    return;
  const std::string scheme = parsed.scheme().toStdString();
  if (scheme != "http" && scheme != "https")
    return;
  const std::string expected = plat::Lower(parsed.host(QUrl::FullyEncoded).toStdString());
  // A scoped IPv6 address: the zone is not part of the host the rule compares.
  if (expected.empty() || expected.find('%') != std::string::npos)
    return;
  // A URL that one of them refuses (QUrl takes "[v1.x]", libcurl does not) is exempt from
  // nothing and sends no cookies; one that both read must name the same host.
  if (!host.empty() && (host != expected || port != parsed.port(scheme == "https" ? 443 : 80)))
    std::abort();
  CefURLParts parts;
  if (CefParseURL(url, parts) && WithoutBrackets(parts.host.ToString()) != expected)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (url.find('\0') != std::string::npos)
    return 0;  // never in a URL the rule is asked about (it reaches libcurl as C text)
  const std::string host = plat::UrlHost(url);
  const int port = plat::UrlPort(url);
  CheckRule(url, host, port);
  CheckAgainstQUrl(url, host, port);
  return 0;
}
