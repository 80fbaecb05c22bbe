// CurlNetworkFunction, apart from the effect service so that a program that only serves
// effects needs no function table.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "lookkit_api.h"
#include "tests/support/effect_service.h"

namespace testsupport {
namespace {

// Atomic so that calls running at the same time on several threads are each counted.
std::atomic<int> g_curl_calls{0};

// Packs the callback and its context into the single user pointer libcurl hands to WriteBody. It
// lives on CurlNetworkFunction's stack, which is long enough because curl_easy_perform returns
// only when the transfer is over.
struct BodySink {
  lookkit_body_callback callback;
  void* context;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // The callback counts in uint32_t, so a larger block is refused rather than truncated; returning
  // 0 for a non-empty block makes libcurl stop with a write error.
  if (bytes > UINT32_MAX)
    return 0;
  // The callback's result goes back as the number of bytes consumed, so a callback can end the
  // transfer by returning anything other than the block's length.
  return sink->callback(data, 1, static_cast<uint32_t>(bytes), sink->context);
}

// A text result of the table as std::string, released.
std::string TakeText(const lookkit_ExportedSymbols& table, const char* text) {
  // Copies before the release below, since the text belongs to the table; null becomes an empty
  // string.
  std::string out = text ? text : "";
  table.helpers.DisposeString(text);
  return out;
}

// The request's headers as curl lines, read through the header slots and walked with the
// collection slots; null when the request has none.
struct curl_slist* HeaderLines(const lookkit_ExportedSymbols& table,
                               lookkit_kref_lookhub_NativeLookHub_NativeNetRequest request) {
  const auto& lists = table.lookhub_NativeCollectionUtil;
  const auto& header = table.lookhub_NativeLookHub_NativeNetRequest_HeaderMap;
  lookkit_kref_collections_List list =
      table.lookhub_NativeLookHub_NativeNetRequest.get_headers(request);
  // Returns before the utility instance is taken, so this path has no handle to release.
  if (!list.pinned)
    return nullptr;
  lookkit_kref_lookhub_NativeCollectionUtil util = lists._instance();
  struct curl_slist* lines = nullptr;
  const int32_t size = lists.getListSize(util, list);
  for (int32_t i = 0; i < size; ++i) {
    lookkit_kref_Any item = lists.getListItem(util, i, list);
    // Views the same pinned pointer as a header entry without taking another reference, so the one
    // release at the end of the loop body covers both item and entry.
    lookkit_kref_lookhub_NativeLookHub_NativeNetRequest_HeaderMap entry{item.pinned};
    if (entry.pinned) {
      const std::string line =
          TakeText(table, header.get_key(entry)) + ": " + TakeText(table, header.get_value(entry));
      // libcurl copies the line, so the local string may die with this iteration.
      lines = curl_slist_append(lines, line.c_str());
    }
    table.helpers.DisposeStablePointer(item.pinned);
  }
  table.helpers.DisposeStablePointer(util.pinned);
  table.helpers.DisposeStablePointer(list.pinned);
  return lines;
}

}  // namespace

int32_t CurlNetworkFunction(void* request,
                            lookkit_body_callback body,
                            void* body_context,
                            lookkit_error_callback error,
                            void* error_context) {
  // Counted before any check, so calls that fail early are included.
  g_curl_calls.fetch_add(1);
  const lookkit_ExportedSymbols& table = *lookkit_symbols();
  const auto& slots = table.lookhub_NativeLookHub_NativeNetRequest;
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest record{request};
  const char* url = slots.get_url(record);
  if (!url) {
    error("no request", error_context);
    return 0;
  }
  const std::string address = TakeText(table, url);
  CURL* curl = curl_easy_init();
  if (!curl) {
    error("curl_easy_init failed", error_context);
    return 0;
  }
  BodySink sink{body, body_context};
  // Starts empty so that, after a failure, an empty buffer means libcurl left no detail and the
  // generic text for the result code is used instead.
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  if (slots.get_method(record) != 0)
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // Keeps libcurl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  // Limits the connection phase only; no limit is set here for the whole transfer.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // libcurl keeps the pointer rather than a copy of the list, so it is freed only after the
  // transfer.
  struct curl_slist* headers = HeaderLines(table, record);
  if (headers)
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // Stays 0 when no response arrived. A transfer that breaks after the status line, say a 200,
  // reports the error and still returns 200.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK)
    error(message[0] ? message : curl_easy_strerror(result), error_context);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return static_cast<int32_t>(status);
}

int CurlNetworkCalls() {
  return g_curl_calls.load();
}

}  // namespace testsupport
