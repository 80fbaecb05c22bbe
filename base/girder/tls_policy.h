// The TLS rule of every HTTP client in the system (the telemetry and update clients here):
// peer and host verification stay on, against the system's CA store, except for the single
// test host the configuration names ("tls_insecure_host"). The rule itself is
// plat::TlsInsecureHost (base/tls_rule), which the browser engine layer applies to its
// certificate decisions with a setting of its own. No switch turns checks off for anything
// else.
#pragma once

#include <string>

typedef void CURL;

namespace girder {

// Names the one host (compared case-insensitively, exact match) whose certificate is not
// checked, optionally with a port ("127.0.0.1:8443", "[::1]:8443"): then only that port of
// the host is exempt. Empty names none.
void SetTlsInsecureHost(const std::string& host);
// The configured text, lower case; empty when none.
std::string TlsInsecureHost();
// True when `host` is the configured test host (its port not considered).
bool IsTlsInsecureHost(const std::string& host);
// True when the URL's parsed host is the configured test host and, when the setting names a
// port, the URL's port (its scheme's default when it names none) is that port.
bool IsTlsInsecureUrl(const std::string& url);
// The host part of a URL ("https://User@Host:8443/x" -> "host"), lower case.
std::string UrlHost(const std::string& url);

// Sets the checks on `handle` for a transfer to `url`.
void ApplyTlsPolicy(CURL* handle, const std::string& url);

}  // namespace girder
