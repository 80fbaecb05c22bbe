#include "girder/tls_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace girder {
namespace {

std::mutex g_mutex;
std::string g_insecure_host;

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void SetTlsInsecureHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_insecure_host = LowerCase(host);
}

std::string TlsInsecureHost() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_insecure_host;
}

bool IsTlsInsecureHost(const std::string& host) {
  if (host.empty())
    return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return !g_insecure_host.empty() && LowerCase(host) == g_insecure_host;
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
  const bool insecure = IsTlsInsecureHost(UrlHost(url));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
}

}  // namespace girder
