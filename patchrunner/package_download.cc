/*
 * Fetches one package with libcurl into "<path>.part" and renames it to the final path only after
 * its MD5 matches. DownloadPackage checks the address first, then lends a Transfer on its stack to
 * the write and progress callbacks, which libcurl runs inside curl_easy_perform. The caller's
 * cancel flag is polled from the progress callback and read once more after the transfer. Once the
 * partial file is open, each outcome other than success removes it.
 */
#include "patchrunner/package_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/common/text.h"
#include "base/girder/http_client.h"
#include "platform/upkeep_wire/worker_message.h"

namespace {

// Lets OnProgress report at most five times a second.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Read from the environment at each call; an empty result means test mode is off.
std::string TestHost() {
  const char* host = std::getenv("PATCHRUNNER_TEST_HOST");
  return host ? host : "";
}

struct Transfer {
  FILE* file = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const DownloadProgress* progress = nullptr;
  CURL* handle = nullptr;
  std::chrono::steady_clock::time_point last_report;
};

// fwrite counts whole items, so the product is the bytes written. Fewer than libcurl handed over,
// as on a full disk, makes it end the transfer with a write error.
size_t WriteToFile(void* data, size_t size, size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  return std::fwrite(data, size, count, transfer->file) * size;
}

// Returning nonzero makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK. libcurl also calls
// this while no data arrives, so a stalled download can still be cancelled.
int OnProgress(void* target, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(target);
  if (transfer->cancel->load())
    return 1;
  auto clock = std::chrono::steady_clock::now();
  // Progress names the package size; while the server has not told it (a body without a
  // length), nothing is reported, and the end of the transfer reports the size received.
  if (total > 0 && now > 0 && clock - transfer->last_report >= kProgressInterval) {
    transfer->last_report = clock;
    curl_off_t speed = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    (*transfer->progress)(total, now, speed);
  }
  return 0;
}

}  // namespace

bool DownloadUrlAllowed(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed)
    return false;
  bool allowed = false;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    std::string s = plat::Lower(scheme);
    const std::string test_host = TestHost();
    if (s == "https") {
      allowed = true;
    } else if (!test_host.empty() && s == "file") {
      allowed = true;
    } else if (!test_host.empty() && s == "http" &&
               curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      allowed = plat::Lower(host) == plat::Lower(test_host);
    }
  }
  // Both pointers start null and curl_free accepts null, so this cleanup fits each path above.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return allowed;
}

DownloadOutcome DownloadPackage(const std::string& url,
                                const std::string& expected_md5,
                                const std::string& path,
                                const std::atomic<bool>& cancel,
                                const DownloadProgress& progress) {
  if (!DownloadUrlAllowed(url))
    return {"FAILED", "download address refused: " + url};
  girder::InitCurlGlobal();
  // The partial file lies in the same folder as the final one, so the later rename stays on one
  // file system and replaces an old package in one step.
  const std::string part = path + ".part";
  Transfer transfer;
  transfer.file = std::fopen(part.c_str(), "wb");
  if (!transfer.file)
    return {"FAILED", "cannot write " + part};
  transfer.cancel = &cancel;
  transfer.progress = &progress;

  CURL* handle = curl_easy_init();
  transfer.handle = handle;
  char error[CURL_ERROR_SIZE] = {0};
  const bool test_mode = !TestHost().empty();
  // The test host, which may serve plain http, is also the one host whose certificate
  // is not checked.
  girder::SetTlsInsecureHost(TestHost());
  girder::ApplyTlsPolicy(handle, url);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, test_mode ? "https,http,file" : "https");
  // Redirects must lead to https even in test mode, where the first address may be http or file.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // Without this, the body of a 404 answer would be stored as the package and show up only as a
  // digest mismatch.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of hanging the update.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(handle);
  curl_off_t size = 0, speed = 0;
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size);
  curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
  curl_easy_cleanup(handle);
  // fclose flushes what stdio still buffers, so a write error may first appear here. It must also
  // come before the digest is taken from the file.
  bool written = std::fclose(transfer.file) == 0;

  // Tested before the error cases, so a cancel set after the last progress call still ends as
  // "CANCEL", even if all bytes arrived.
  if (code == CURLE_ABORTED_BY_CALLBACK || cancel.load()) {
    std::remove(part.c_str());
    return {"CANCEL", "download cancelled"};
  }
  if (code != CURLE_OK || !written) {
    std::remove(part.c_str());
    std::string message = error[0] ? error : curl_easy_strerror(code);
    return {"FAILED", message};
  }
  if (size > 0)
    progress(size, size, speed);
  if (FileMd5Hex(part) != plat::Lower(expected_md5)) {
    std::remove(part.c_str());
    return {"FAILED", "md5 mismatch"};
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return {"FAILED", "cannot keep the package"};
  }
  return {"SUCCESS", ""};
}

// A missing file is the normal case, so the result is ignored. A download still running for the
// same path would lose its file, which is why main calls this only while holding the instance
// lock.
void RemoveDownloadLeftovers(const std::string& path) {
  std::remove((path + ".part").c_str());
}
