/*
 * Holds one process-wide rule for the host exempt from certificate checks and applies it to curl
 * handles. The setter, the queries and ApplyTlsPolicy share that rule; a change reaches a handle
 * only when ApplyTlsPolicy runs on it again.
 */
#include "base/girder/tls_policy.h"

#include <curl/curl.h>

#include "base/tls_rule/tls_insecure_host.h"
#include "base/tls_rule/url_parts.h"

namespace girder {
namespace {

// The setting of every HTTP client of the process.
plat::TlsInsecureHost& ClientsRule() {
  static plat::TlsInsecureHost rule;
  return rule;
}

}  // namespace

void SetTlsInsecureHost(const std::string& host) {
  ClientsRule().Set(host);
}

std::string TlsInsecureHost() {
  return ClientsRule().Text();
}

bool IsTlsInsecureHost(const std::string& host) {
  return ClientsRule().MatchesHost(host);
}

bool IsTlsInsecureUrl(const std::string& url) {
  return ClientsRule().MatchesUrl(url);
}

std::string UrlHost(const std::string& url) {
  return plat::UrlHost(url);
}

void ApplyTlsPolicy(CURL* handle, const std::string& url) {
  const bool insecure = IsTlsInsecureUrl(url);
  // Both options are written either way, so a reused handle does not keep an exemption from an
  // earlier URL.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
}

}  // namespace girder
