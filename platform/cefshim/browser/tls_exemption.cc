/*
 * Keeps one process-wide insecure-host rule, built on first use as a function-local static, which
 * the setter fills and the URL check and text getter read.
 */
#include "browser/tls_exemption.h"

#include "base/tls_rule/tls_insecure_host.h"
#include "include/cefshim/browser_options.h"

namespace cefshim {
namespace {

plat::TlsInsecureHost& EngineRule() {
  static plat::TlsInsecureHost rule;
  return rule;
}

}  // namespace

void SetTlsInsecureHost(const std::string& host) {
  EngineRule().Set(host);
}

bool IsTlsInsecureUrl(const std::string& url) {
  return EngineRule().MatchesUrl(url);
}

std::string TlsInsecureHostSetting() {
  return EngineRule().Text();
}

}  // namespace cefshim
