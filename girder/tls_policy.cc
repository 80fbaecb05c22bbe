#include "girder/tls_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace girder {
namespace {

std::mutex g_mutex;
std::string g_insecure_host;  // as configured, lower case: "host" or "host:port"
std::string g_host;           // its host part (an IPv6 literal without brackets)
int g_port = 0;               // its port, 0 when it names none (any port)

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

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
  if (port_text.empty())
    return;
  long value = 0;
  if (port_text.size() <= 5 && port_text.find_first_not_of("0123456789") == std::string::npos)
    value = std::stol(port_text);
  if (value < 1 || value > 65535) {
    host->clear();  // a port that cannot be: no URL matches
    return;
  }
  *port = static_cast<int>(value);
}

// The port of a URL, its scheme's default when it names none; 0 when it cannot be parsed.
int UrlPort(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed)
    return 0;
  int port = 0;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part) {
    port = std::atoi(part);
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  return port;
}

}  // namespace

void SetTlsInsecureHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_insecure_host = LowerCase(host);
  SplitHostPort(g_insecure_host, &g_host, &g_port);
}

std::string TlsInsecureHost() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_insecure_host;
}

bool IsTlsInsecureHost(const std::string& host) {
  if (host.empty())
    return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return !g_host.empty() && LowerCase(host) == g_host;
}

bool IsTlsInsecureUrl(const std::string& url) {
  const std::string host = UrlHost(url);
  if (host.empty())
    return false;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_host.empty() || host != g_host)
      return false;
    port = g_port;
  }
  return port == 0 || UrlPort(url) == port;
}

std::string UrlHost(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed)
    return std::string();
  std::string host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = LowerCase(part);
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  // An IPv6 literal comes back in brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

void ApplyTlsPolicy(CURL* handle, const std::string& url) {
  const bool insecure = IsTlsInsecureUrl(url);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
}

}  // namespace girder
