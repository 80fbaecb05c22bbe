// girder::HttpClient: the small blocking HTTP client of the common services over libcurl.
// Every operation runs to completion on the calling thread and returns libcurl's result
// code (0 when the transfer completed, whatever the HTTP status). The reporters call it
// from their own worker loops, so a slow server blocks only that loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/girder/tls_policy.h"
#include "base/girder/transfer_abort.h"

typedef void CURL;

namespace girder {

using HeaderMap = std::map<std::string, std::string>;

// Runs libcurl's global initialisation once per process, from any thread.
void InitCurlGlobal();

// The most answer bytes WriteToString keeps: far more than any answer of the services these
// clients talk to (JSON documents of a few kilobytes), so a body without end or announced far
// larger fails the transfer instead of growing the caller's text until the time-out.
constexpr size_t kMaxResponseBytes = 32 * 1024 * 1024;

// libcurl write callback: appends the bytes to the std::string given as target; a piece
// that would take the text past kMaxResponseBytes ends the transfer (CURLE_WRITE_ERROR).
size_t WriteToString(void* data, size_t size, size_t count, void* target);
// libcurl header callback: takes and ignores every header line.
size_t DiscardHeaders(void* data, size_t size, size_t count, void* target);

// One piece of a streamed request body: a text, or the whole content of a file.
struct BodyPart {
  std::string text;
  std::string file;  // when not empty, the part is this file's content
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  HttpClient();
  virtual ~HttpClient();

  // POST of a JSON text, cut at its first NUL. The caller creates the handle; it is
  // always released before return.
  int32_t PostJson(const std::string& url,
                   const std::string& body,
                   std::string& response,
                   CURL* handle);
  // GET with no extra header and the caller's time-outs (seconds).
  int32_t GetWithTimeouts(const std::string& url,
                          std::string& response,
                          long total_timeout,
                          long connect_timeout);
  // GET with header lines; connect time-out 10 s, total as given.
  int32_t Get(const std::string& url, HeaderMap headers, std::string& response, long total_timeout);
  // As Get, over one process-wide connection that stays open between calls.
  int32_t GetKeepAlive(const std::string& url,
                       HeaderMap headers,
                       std::string& response,
                       long total_timeout);
  // POST of a binary body (exact length) with header lines.
  int32_t PostWithHeaders(const std::string& url,
                          const HeaderMap& headers,
                          const std::string& body,
                          std::string& response);
  // POST of a body made of the parts in order, with header lines. Files are read from
  // disk while the body is sent, never held in memory whole; a file that cannot be opened
  // fails the call before anything is sent (CURLE_READ_ERROR), one that shrinks meanwhile
  // aborts it.
  int32_t PostStreamed(const std::string& url,
                       const HeaderMap& headers,
                       const std::vector<BodyPart>& parts,
                       std::string& response);
  // Percent-encodes every byte but ASCII letters, digits and "-._~".
  std::string UrlEncode(const std::string& text);
};

}  // namespace girder
