// TlsInsecureHost: the one TLS exception of the system. Peer and host verification stay on
// against the system's CA store, except for the single test host the configuration names
// ("tls_insecure_host"): a host, compared case-insensitively and exactly, optionally with a
// port ("127.0.0.1:8443", "[::1]:8443"), and then only that port of the host is exempt.
// Each holder keeps its own setting (girder's HTTP clients one, the browser engine layer
// another); the callers set both from the one configured text.
#pragma once

#include <mutex>
#include <string>

namespace plat {

class TlsInsecureHost {
 public:
  TlsInsecureHost() = default;
  TlsInsecureHost(const TlsInsecureHost&) = delete;
  TlsInsecureHost& operator=(const TlsInsecureHost&) = delete;

  // Names the exempt host ("host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 literal
  // is all host). Empty names none; a port outside 1..65535 leaves nothing to match.
  void Set(const std::string& text);
  // The configured text, lower case; empty when none.
  std::string Text() const;
  // True when `host` is the configured host (its port not considered).
  bool MatchesHost(const std::string& host) const;
  // True when the URL's parsed host is the configured host and, when the setting names a
  // port, the URL's port (its scheme's default when it names none) is that port.
  bool MatchesUrl(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;  // as configured, lower case
  std::string host_;  // its host part (an IPv6 literal without brackets)
  int port_ = 0;      // its port, 0 when it names none (any port)
};

}  // namespace plat
