/*
 * Fetches one URL with libcurl into a temporary file and gives that file its final name as the
 * last step. Download derives the name and checks it and the URL first, so a refused request opens
 * no file and no connection. During the blocking transfer libcurl calls the helper functions here
 * with body data, header lines and progress. The outcome is then judged in a fixed order: HTTP
 * status, libcurl's result, and last the close and rename.
 */
#include "pagehost/net/file_downloader.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/common/text.h"
#include "base/girder/http_client.h"
#include "base/girder/tls_policy.h"

namespace {

// A short write returns fewer bytes than libcurl handed over, which makes it end the transfer with
// CURLE_WRITE_ERROR.
size_t WriteToFile(void* data, size_t size, size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<FILE*>(target)) * size;
}

// The data has no terminator, so the length is passed along. After a redirect the text holds the
// headers of each response in turn.
size_t CollectHeader(void* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(data), size * count);
  return size * count;
}

// The user pointer is the address of progress_, which may hold an empty function; 0 then lets the
// transfer go on. A callback result such as -1 makes curl_easy_perform return
// CURLE_ABORTED_BY_CALLBACK.
int ReportProgress(void* user,
                   curl_off_t total_down,
                   curl_off_t now_down,
                   curl_off_t total_up,
                   curl_off_t now_up) {
  auto* progress = static_cast<FileDownloader::ProgressFunction*>(user);
  if (!progress || !*progress)
    return 0;
  return (*progress)(static_cast<double>(total_down), static_cast<double>(now_down),
                     static_cast<double>(total_up), static_cast<double>(now_up));
}

// The answer's header lines as printed: a Set-Cookie header keeps its name and loses its
// value (a session the server opened is nobody else's to read); other lines stay whole.
std::string HeadersForPrint(const std::string& headers) {
  std::string shown;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    // One past the newline, so a line keeps its own break; a last line without one runs to the end
    // of the text.
    end = end == std::string::npos ? headers.size() : end + 1;
    const std::string line = headers.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && plat::Lower(line.substr(0, colon)) == "set-cookie")
      shown += line.substr(0, colon) + ": ***\r\n";
    else
      shown += line;
    start = end;
  }
  return shown;
}

}  // namespace

std::string FileDownloader::FileNameFor(const std::string& url) {
  const size_t slash = url.rfind('/');
  if (slash == std::string::npos || slash + 1 >= url.size())
    return "package.zip";
  return url.substr(slash + 1);
}

bool FileDownloader::IsAllowedUrl(const std::string& url) {
  if (plat::StartsWithNoCase(url, "https://"))
    return true;
  return plat::StartsWithNoCase(url, "http://") && girder::IsTlsInsecureUrl(url);
}

int32_t FileDownloader::Download(const std::string& url,
                                 const std::string& folder,
                                 ProgressFunction progress) {
  folder_ = folder;
  progress_ = std::move(progress);
  file_name_ = FileNameFor(url);
  final_path_ = folder_ + file_name_;
  if (!IsAllowedUrl(url))
    return CURLE_UNSUPPORTED_PROTOCOL;
  // The name comes from the server's URL: it must not leave the folder.
  if (file_name_ == "." || file_name_ == ".." || file_name_.find('\\') != std::string::npos)
    return -1;

  temporary_path_ =
      folder_ + std::to_string(static_cast<long long>(std::time(nullptr))) + ".downloading";
  FILE* file = std::fopen(temporary_path_.c_str(), "wb");
  if (!file)
    return -1;

  girder::InitCurlGlobal();
  CURL* handle = curl_easy_init();
  if (!handle) {
    std::fclose(file);
    return 2;
  }
  std::string headers;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  girder::ApplyTlsPolicy(handle, url);
  // http stays in this list for the test host that IsAllowedUrl accepts.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals, which act on the whole process and not just on this thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
  curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // libcurl calls the progress function only while NOPROGRESS is off.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress_);

  const CURLcode result = curl_easy_perform(handle);
  long code = -1;
  // Code 0 means no HTTP status arrived, as after a failed connection. As -1 it passes the 400
  // check, and libcurl's result decides the return value.
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0)
    code = -1;
  curl_easy_cleanup(handle);
  // fclose flushes the last buffered bytes, so a full disk may show only here; it has to come
  // before the rename.
  const bool written = std::fclose(file) == 0;

  if (code != 200)
    std::cout << HeadersForPrint(headers);
  // libcurl can return CURLE_OK for a 404 whose error page arrived whole, so the status is judged
  // first.
  if (code >= 400)
    return -1;
  if (result != CURLE_OK)
    return result;
  if (!written || std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0)
    return -1;
  return 0;
}
