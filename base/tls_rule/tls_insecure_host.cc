/*
 * Holds one configured host with an optional port and decides whether a host or URL falls under
 * it. Set lower-cases and splits the text once, and the match methods compare with the stored
 * parts, where an empty host matches nothing. One mutex covers all three fields, so a reader sees
 * them from the same Set.
 */
#include "base/tls_rule/tls_insecure_host.h"

#include "base/common/text.h"
#include "base/tls_rule/url_parts.h"

namespace plat {
namespace {

// Splits "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 literal (several colons)
// is all host. A port that is not 1..65535 leaves nothing to match.
void SplitHostPort(const std::string& text, std::string* host, int* port) {
  *port = 0;
  std::string port_text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      *host = text;
      return;
    }
    *host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') {
        host->clear();
        return;
      }
      // In "[::1]:8443" the bracket closes at index 4, so the port text starts at 6.
      port_text = text.substr(close + 2);
    }
  } else {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
      *host = text;
      return;
    }
    *host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  // "host:" ends here with port 0, which means any port.
  if (port_text.empty())
    return;
  long value = 0;
  // Five digits at most keep stol in range; other texts leave 0, which the next check refuses.
  if (port_text.size() <= 5 && port_text.find_first_not_of("0123456789") == std::string::npos)
    value = std::stol(port_text);
  if (value < 1 || value > 65535) {
    host->clear();  // a port that cannot be: no URL matches
    return;
  }
  *port = static_cast<int>(value);
}

}  // namespace

void TlsInsecureHost::Set(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = Lower(text);
  SplitHostPort(text_, &host_, &port_);
}

std::string TlsInsecureHost::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool TlsInsecureHost::MatchesHost(const std::string& host) const {
  if (host.empty())
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return !host_.empty() && Lower(host) == host_;
}

bool TlsInsecureHost::MatchesUrl(const std::string& url) const {
  const std::string host = UrlHost(url);
  if (host.empty())
    return false;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (host_.empty() || host != host_)
      return false;
    port = port_;
  }
  // Runs on the copied port, so the URL is parsed without the lock.
  return port == 0 || UrlPort(url) == port;
}

}  // namespace plat
