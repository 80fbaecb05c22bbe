#include "base/tls_rule/url_parts.h"

#include <curl/curl.h>

#include <cstdlib>

#include "base/common/text.h"

namespace plat {
namespace {

// One part of a parsed URL as text; empty when the URL or the part cannot be had.
std::string UrlPart(const std::string& url, CURLUPart which, unsigned int flags) {
  CURLU* parsed = curl_url();
  if (!parsed)
    return std::string();
  std::string text;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, which, &part, flags) == CURLUE_OK && part) {
    text = part;
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  return text;
}

}  // namespace

std::string UrlHost(const std::string& url) {
  std::string host = Lower(UrlPart(url, CURLUPART_HOST, 0));
  // An IPv6 literal comes back in brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

int UrlPort(const std::string& url) {
  return std::atoi(UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
}

}  // namespace plat
