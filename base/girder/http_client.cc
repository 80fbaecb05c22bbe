/*
 * Runs blocking HTTP requests through libcurl and returns its result code as an int32_t, so 0
 * means the transfer completed, whatever the HTTP status. Requests share SetCommonOptions, which
 * routes the body through WriteToString into the caller's string. POST variants end in
 * PerformPost, which consumes the handle, while PerformGet leaves it to its caller so that
 * GetKeepAlive can reuse one. Streamed bodies come from PartReader, which must have its files open
 * before the transfer starts.
 */
#include "base/girder/http_client.h"

#include <curl/curl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace girder {
namespace {

constexpr long kFixedTimeoutSeconds = 10;

// Builds the request header lines in the map's order. libcurl drops a header written
// "Name:" with nothing after it; the "Name;" form sends it as a name and a colon.
curl_slist* BuildHeaderList(const HeaderMap& headers) {
  // An empty map gives a null list, which libcurl takes as no custom headers.
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    std::string line = value.empty() ? name + ";" : name + ":" + value;
    curl_slist* next = curl_slist_append(list, line.c_str());
    // A failed append leaves the existing list intact, so what was built so far is still returned
    // and later freed by the caller.
    if (!next)
      break;
    list = next;
  }
  return list;
}

// The response is appended to, not cleared, so text already in |response| stays in front of the
// new body.
void SetCommonOptions(CURL* handle, const std::string& url, std::string& response) {
  ApplyTlsPolicy(handle, url);
  MakeAbortable(handle);
  // Null restores libcurl's default reader. A streamed POST must therefore install its own
  // callback after this call.
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToString);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

void SetFixedTimeouts(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kFixedTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kFixedTimeoutSeconds);
}

// The shared keep-alive transfer handle, kept for the life of the process.
std::mutex g_keep_alive_mutex;
// Created on first use and touched only under the mutex above, since a curl handle must not be
// used by two threads at once.
CURL* g_keep_alive_handle = nullptr;

// Sets its options afresh on each call because a reused handle remembers them: the URL, headers,
// timeout and response target of the last request would otherwise carry over.
int32_t PerformGet(CURL* handle,
                   const std::string& url,
                   const HeaderMap& headers,
                   std::string& response,
                   long total_timeout,
                   bool keep_alive) {
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  SetCommonOptions(handle, url, response);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &DiscardHeaders);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kFixedTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, total_timeout);
  if (keep_alive)
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_slist* list = BuildHeaderList(headers);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  CURLcode code = curl_easy_perform(handle);
  // The handle may outlive this call; it must not keep pointers to our locals.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  // The list can go only now: libcurl does not copy it, and the handle's pointer to it was cleared
  // above.
  curl_slist_free_all(list);
  return static_cast<int32_t>(code);
}

// Sends a POST on |handle| with |list| as its headers and the fixed timeouts; |set_body| sets
// the body's options after the common ones (which clear the read callback). Frees the handle
// and the list.
template <typename SetBody>
int32_t PerformPost(CURL* handle,
                    curl_slist* list,
                    const std::string& url,
                    std::string& response,
                    const SetBody& set_body) {
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  SetCommonOptions(handle, url, response);
  SetFixedTimeouts(handle);
  set_body(handle);
  CURLcode code = curl_easy_perform(handle);
  // The handle is released before the list it still points to.
  curl_easy_cleanup(handle);
  curl_slist_free_all(list);
  return static_cast<int32_t>(code);
}

// The read side of a streamed body: walks the parts, reading files in place.
class PartReader {
 public:
  // Keeps a reference, so |parts| must outlive the reader.
  explicit PartReader(const std::vector<BodyPart>& parts) : parts_(parts) {}
  ~PartReader() {
    for (FILE* file : files_) {
      if (file)
        std::fclose(file);
    }
  }

  // Opens every file and answers the body's length; false when a file cannot be read.
  bool Open(curl_off_t* total) {
    *total = 0;
    // files_ and sizes_ grow in step with parts_, so one index serves all three. A null FILE*
    // marks a text part.
    for (const BodyPart& part : parts_) {
      FILE* file = nullptr;
      if (!part.file.empty()) {
        file = std::fopen(part.file.c_str(), "rb");
        struct stat st {};
        // The size is taken from the open file, not from the path, so it describes the very file
        // that will be read even if the path is replaced meanwhile.
        if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
          // This file is not in files_ yet, so the destructor would miss it. The files of earlier
          // parts are closed there.
          if (file)
            std::fclose(file);
          return false;
        }
        *total += static_cast<curl_off_t>(st.st_size);
        // The size is fixed here: if the file grows later, only this many bytes are sent, which
        // keeps to the announced length.
        sizes_.push_back(static_cast<curl_off_t>(st.st_size));
      } else {
        *total += static_cast<curl_off_t>(part.text.size());
        sizes_.push_back(static_cast<curl_off_t>(part.text.size()));
      }
      files_.push_back(file);
    }
    return true;
  }

  static size_t Read(char* buffer, size_t size, size_t count, void* target) {
    return static_cast<PartReader*>(target)->Fill(buffer, size * count);
  }

 private:
  // Fills one buffer across part boundaries. With the text "ab", then a 5-byte file and room for
  // 4, the first call copies 2 and reads 2, and the second reads the other 3. The next call finds
  // no parts left and returns 0, which tells libcurl that the body has ended.
  size_t Fill(char* buffer, size_t room) {
    size_t filled = 0;
    while (filled < room && index_ < parts_.size()) {
      const curl_off_t left = sizes_[index_] - offset_;
      // Also skips empty parts, which would otherwise make fread return 0 and abort the transfer.
      if (left <= 0) {
        ++index_;
        offset_ = 0;
        continue;
      }
      const size_t want = static_cast<size_t>(std::min<curl_off_t>(left, room - filled));
      size_t got = 0;
      if (files_[index_]) {
        // A short but nonzero read is fine: the offset moves by what arrived and the loop asks for
        // the rest.
        got = std::fread(buffer + filled, 1, want, files_[index_]);
        if (got == 0)
          return CURL_READFUNC_ABORT;  // the file shrank: the promised length cannot be kept
      } else {
        std::memcpy(buffer + filled, parts_[index_].text.data() + offset_, want);
        got = want;
      }
      filled += got;
      offset_ += static_cast<curl_off_t>(got);
    }
    return filled;
  }

  const std::vector<BodyPart>& parts_;
  std::vector<FILE*> files_;
  std::vector<curl_off_t> sizes_;
  size_t index_ = 0;
  curl_off_t offset_ = 0;
};

}  // namespace

void InitCurlGlobal() {
  // Clients may be constructed on several threads at once, and the flag lets one of them
  // initialise libcurl while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// libcurl treats any return value other than the offered byte count as a failure and ends the
// transfer with a write error. Both refusals rely on that.
size_t WriteToString(void* data, size_t size, size_t count, void* target) {
  if (!data || !target)
    return static_cast<size_t>(-1);
  auto* text = static_cast<std::string*>(target);
  const size_t bytes = size * count;
  // The min keeps the unsigned subtraction from wrapping when the string already exceeds the
  // limit. With a limit of 100 and 90 bytes held, 10 more are accepted and 11 are refused whole.
  if (bytes > kMaxResponseBytes - std::min(text->size(), kMaxResponseBytes))
    return 0;
  text->append(static_cast<const char*>(data), bytes);
  return bytes;
}

// Claims the full count so that libcurl carries on without storing the headers.
size_t DiscardHeaders(void* /*data*/, size_t size, size_t count, void* /*target*/) {
  return size * count;
}

HttpClient::HttpClient() {
  InitCurlGlobal();
}

HttpClient::~HttpClient() = default;

// Takes over |handle|, which is freed by the time this returns and must not be used again. Options
// the caller set beforehand remain unless the common ones replace them.
int32_t HttpClient::PostJson(const std::string& url,
                             const std::string& body,
                             std::string& response,
                             CURL* handle) {
  if (!handle)
    return CURLE_FAILED_INIT;
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  return PerformPost(handle, list, url, response, [&body](CURL* post) {
    // A JSON text ends at its first NUL.
    curl_easy_setopt(post, CURLOPT_POSTFIELDS, body.c_str());
  });
}

// The one GET here where the caller chooses the connect timeout. It sends no custom headers.
int32_t HttpClient::GetWithTimeouts(const std::string& url,
                                    std::string& response,
                                    long total_timeout,
                                    long connect_timeout) {
  CURL* handle = curl_easy_init();
  if (!handle)
    return CURLE_FAILED_INIT;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  SetCommonOptions(handle, url, response);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, total_timeout);
  CURLcode code = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  return static_cast<int32_t>(code);
}

int32_t HttpClient::Get(const std::string& url,
                        HeaderMap headers,
                        std::string& response,
                        long total_timeout) {
  CURL* handle = curl_easy_init();
  if (!handle)
    return CURLE_FAILED_INIT;
  int32_t code = PerformGet(handle, url, headers, response, total_timeout, false);
  curl_easy_cleanup(handle);
  return code;
}

int32_t HttpClient::GetKeepAlive(const std::string& url,
                                 HeaderMap headers,
                                 std::string& response,
                                 long total_timeout) {
  // The lock is held for the whole transfer, so keep-alive requests run one after another and a
  // slow one delays the rest.
  std::lock_guard<std::mutex> lock(g_keep_alive_mutex);
  // If creation fails the pointer stays null, and the next call tries again.
  if (!g_keep_alive_handle) {
    g_keep_alive_handle = curl_easy_init();
    if (!g_keep_alive_handle)
      return CURLE_FAILED_INIT;
  }
  // The handle is not cleaned up, because its open connection is what the next request to the same
  // host can reuse.
  return PerformGet(g_keep_alive_handle, url, headers, response, total_timeout, true);
}

int32_t HttpClient::PostWithHeaders(const std::string& url,
                                    const HeaderMap& headers,
                                    const std::string& body,
                                    std::string& response) {
  CURL* handle = curl_easy_init();
  if (!handle)
    return CURLE_FAILED_INIT;
  return PerformPost(handle, BuildHeaderList(headers), url, response, [&body](CURL* post) {
    // The size must be set before the copy: libcurl then copies exactly that many bytes, so a body
    // containing NULs is sent whole.
    curl_easy_setopt(post, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(post, CURLOPT_COPYPOSTFIELDS, body.data());
  });
}

int32_t HttpClient::PostStreamed(const std::string& url,
                                 const HeaderMap& headers,
                                 const std::vector<BodyPart>& parts,
                                 std::string& response) {
  // A local of this function, so it outlives the transfer inside PerformPost, and its destructor
  // closes the files on every return path.
  PartReader reader(parts);
  curl_off_t total = 0;
  // Files are opened before the handle exists, so an unreadable part fails without any network
  // traffic or a handle to free.
  if (!reader.Open(&total))
    return CURLE_READ_ERROR;
  CURL* handle = curl_easy_init();
  if (!handle)
    return CURLE_FAILED_INIT;
  curl_slist* list = BuildHeaderList(headers);
  // The body follows the headers at once instead of after a "100 Continue" round trip.
  if (curl_slist* next = curl_slist_append(list, "Expect:"))
    list = next;
  return PerformPost(handle, list, url, response, [total, &reader](CURL* post) {
    // The known total lets the body go out with a fixed length, which Fill must then deliver
    // exactly.
    curl_easy_setopt(post, CURLOPT_POSTFIELDSIZE_LARGE, total);
    curl_easy_setopt(post, CURLOPT_READFUNCTION, &PartReader::Read);
    curl_easy_setopt(post, CURLOPT_READDATA, &reader);
  });
}

std::string HttpClient::UrlEncode(const std::string& text) {
  CURL* handle = curl_easy_init();
  if (!handle)
    return std::string();
  std::string out;
  // The explicit length lets NUL bytes inside the text be escaped as %00 instead of ending it.
  char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
  if (escaped) {
    // libcurl allocated the result, so it is copied and handed back to curl_free. If escaping
    // fails, the answer is an empty string, the same as for empty input.
    out = escaped;
    curl_free(escaped);
  }
  curl_easy_cleanup(handle);
  return out;
}

}  // namespace girder
