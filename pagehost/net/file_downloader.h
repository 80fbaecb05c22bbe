// FileDownloader: pagehost's small client that fetches one URL into a folder. The body is
// written under a temporary name ("<seconds>.downloading") and renamed to the URL's last
// segment only when the transfer succeeded, so a reader never sees a partial file.
//
// Transfers take https only, with the peer and host checked against the system's CA store
// (girder's TLS rule); plain http is accepted only for the configured test host
// ("tls_insecure_host"). Redirects (at most 5) are followed over https only.
//
// One object per download, used on one thread; Download blocks until the transfer ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class FileDownloader {
 public:
  // (total to download, downloaded so far, total to upload, uploaded so far) -> non-zero
  // stops the transfer.
  using ProgressFunction = std::function<int(double, double, double, double)>;

  // Downloads url into folder (UTF-8, must end with "/"). 0 on success; -1 when the
  // temporary file cannot be created, the HTTP status is 400 or above, or the final rename
  // fails; 2 when no transfer handle can be made; otherwise the non-zero libcurl result
  // (CURLE_UNSUPPORTED_PROTOCOL for a scheme the TLS rule refuses).
  int32_t Download(const std::string& url,
                   const std::string& folder,
                   ProgressFunction progress = nullptr);

  // The name a URL is stored under: the text after its last "/", or "package.zip".
  static std::string FileNameFor(const std::string& url);
  // Whether the TLS rule lets this URL be fetched.
  static bool IsAllowedUrl(const std::string& url);

  const std::string& temporary_path() const { return temporary_path_; }
  const std::string& final_path() const { return final_path_; }

 private:
  std::string folder_;
  std::string file_name_;
  std::string temporary_path_;
  std::string final_path_;
  ProgressFunction progress_;
};
