// Fetching the update package with libcurl into a file and checking its MD5 against the
// digest the update service gave. Only https is fetched; PATCHRUNNER_TEST_HOST=<host>
// also allows plain http to that one host and file:// addresses, for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct DownloadOutcome {
  std::string result;  // "SUCCESS", "FAILED" or "CANCEL"
  std::string msg;
};

using DownloadProgress = std::function<void(int64_t total, int64_t now, int64_t speed)>;

bool DownloadUrlAllowed(const std::string& url);

// Downloads to `path` (through "<path>.part"); the file stays only when its digest
// matches. Progress is reported a few times a second and once at the end.
DownloadOutcome DownloadPackage(const std::string& url,
                                const std::string& expected_md5,
                                const std::string& path,
                                const std::atomic<bool>& cancel,
                                const DownloadProgress& progress);

// Removes the partial file a killed download of `path` left ("<path>.part").
void RemoveDownloadLeftovers(const std::string& path);
