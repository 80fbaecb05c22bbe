// The engine layer's own test host for certificate errors: set through
// cefshim::SetTlsInsecureHost (include/cefshim/browser_options.h), which PageCore calls with
// the configured "tls_insecure_host", and asked by the page's certificate callback
// (web_page.cc). The rule is plat::TlsInsecureHost's. Any thread.
#pragma once

#include <string>

namespace cefshim {

// True when a certificate error of `url` may be let through: the URL's host (and port,
// when the setting names one) is the configured test host.
bool IsTlsInsecureUrl(const std::string& url);
// The configured text, lower case; empty when none.
std::string TlsInsecureHostSetting();

}  // namespace cefshim
