/*
 * Performs one blocking HTTP transfer per call and reports it three ways: body pieces through one
 * callback, an error text through another, the status as the return value. The request is read
 * through a LookHubTable made for that call; its URL is escaped, printed masked and checked before
 * a curl handle is set up. The code here keeps no state between calls: each works with its own
 * handle, sink and error buffer.
 */
#include "liveclass/rtc/lookhub_network.h"

#include <cctype>
#include <cstdio>

#include <curl/curl.h>

#include "base/girder/http_client.h"
#include "base/girder/tls_policy.h"
#include "base/girder/transfer_abort.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 30;

struct BodySink {
  LkBodyCallback body;
  void* context;
};

// libcurl's size_t pair is not the platform's uint32_t pair: the body goes through here. A
// body function that takes less than the whole piece (its buffer is full) ends the transfer,
// which then fails, instead of reading on and dropping pieces.
size_t WriteBody(char* data, size_t size, size_t count, void* pair) {
  if (!data)
    return 0;
  auto* sink = static_cast<BodySink*>(pair);
  // Without a body function the pieces count as taken, so the transfer still runs to its status.
  if (sink && sink->body) {
    // The answer is compared in bytes. For a piece of 16384 bytes libcurl passes size 1 and count
    // 16384; an answer of 16000 makes this return 0, and curl_easy_perform then fails with a write
    // error.
    const uint32_t taken =
        sink->body(data, static_cast<uint32_t>(size), static_cast<uint32_t>(count), sink->context);
    if (taken != size * count)
      return 0;
  }
  return size * count;
}

bool StartsWith(const std::string& text, const char* prefix) {
  const std::string p(prefix);
  if (text.size() < p.size())
    return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != p[i])
      return false;
  }
  return true;
}

bool IsAllowedUrl(const std::string& url) {
  if (StartsWith(url, "https://"))
    return true;
  return StartsWith(url, "http://") && girder::IsTlsInsecureUrl(url);
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so what was put in is not replaced again. |from|
  // must not be empty, or the loop would not end.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

// Percent signs stay as they are, so a %20 already in the URL is not escaped twice.
std::string EscapeLookHubUrl(const std::string& url) {
  std::string escaped = url;
  ReplaceAll(&escaped, " ", "%20");
  ReplaceAll(&escaped, "\"", "%22");
  return escaped;
}

std::string MaskLookHubUrl(const std::string& url) {
  std::string masked = url;
  const size_t query = masked.find('?');
  if (query == std::string::npos)
    return masked;
  const std::string key = "access_key=";
  for (size_t at = masked.find(key, query); at != std::string::npos;
       at = masked.find(key, at + 1)) {
    // The search began at the '?', so at - 1 is in range. The check leaves longer names alone:
    // "?my_access_key=a&access_key=b#c" becomes "?my_access_key=a&access_key=***#c".
    const char before = masked[at - 1];
    if (before != '?' && before != '&')
      continue;
    const size_t value = at + key.size();
    size_t end = masked.find_first_of("&#", value);
    if (end == std::string::npos)
      end = masked.size();
    masked.replace(value, end - value, "***");
  }
  return masked;
}

int32_t fetchFromNetwork(void* request,
                         LkBodyCallback body,
                         void* body_context,
                         LkErrorCallback error,
                         void* error_context) {
  LookHubTable table;
  const std::string url = EscapeLookHubUrl(table.RequestUrl(request));
  std::printf("fetchFromNetwork url: %s\n", MaskLookHubUrl(url).c_str());
  std::fflush(stdout);
  table.RequestMethod(request);  // read, not applied: the platform's requests carry no body
  if (!IsAllowedUrl(url)) {
    const char* message = "only https, or http to the configured test host, is allowed";
    std::printf("curl error: %s\n", message);
    if (error)
      error(message, error_context);
    return 0;
  }

  girder::InitCurlGlobal();
  CURL* handle = curl_easy_init();
  if (!handle) {
    if (error)
      error("curl_easy_init failed", error_context);
    return 0;
  }
  // libcurl keeps pointers to |sink| and |message|, so both must stay in scope until the handle is
  // cleaned up.
  BodySink sink{body, body_context};
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  girder::ApplyTlsPolicy(handle, url);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // transfer threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
  girder::MakeAbortable(handle);

  struct curl_slist* headers = nullptr;
  // curl_slist_append copies the text, so the temporary may go, but the list must last until the
  // transfer is over.
  for (const auto& header : table.RequestHeaders(request))
    headers = curl_slist_append(headers, (header.first + ":" + header.second).c_str());
  if (headers)
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

  const CURLcode result = curl_easy_perform(handle);
  // An HTTP status such as 404 is not a failure here: its body is delivered, |error| stays silent
  // and 404 is returned.
  if (result != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to add; the general text for the code then
    // stands in.
    const char* text = message[0] ? message : curl_easy_strerror(result);
    std::printf("curl error: %s\n", text);
    std::fflush(stdout);
    if (error)
      error(text, error_context);
  }
  long code = 200;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  // A transfer that failed after the status line (cut short, stalled, refused by the body
  // function) delivered no whole answer: its status must not pass for one.
  if (result != CURLE_OK)
    return 0;
  return static_cast<int32_t>(code);
}
