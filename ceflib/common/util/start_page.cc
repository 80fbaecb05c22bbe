/*
 * Chooses the address the browser opens first and the hosts whose pages get the bridge.
 * GetDefaultUrl tries its sources in a fixed order and returns the first usable one; an address
 * from the cloud settings must also pass IsAllowedCloudStartPage. The shell's address is the only
 * state kept here, and it is read and written under a mutex.
 */
#include "ceflib/common/util/start_page.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/common/file_url.h"
#include "base/common/text.h"
#include "base/common/utf8.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/files.h"
#include "include/cef_parser.h"

namespace util {
namespace {

std::mutex& ShellUrlMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::string& ShellUrl() {
  static std::string* url = new std::string();
  return *url;
}

}  // namespace

void SetShellOpenUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(ShellUrlMutex());
  ShellUrl() = url;
}

std::string GetShellOpenUrl() {
  std::lock_guard<std::mutex> lock(ShellUrlMutex());
  return ShellUrl();
}

bool IsAllowedCloudStartPage(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts))
    return false;
  if (parts.scheme.ToString() != "https")
    return false;
  // No user name or password in the address: "https://allowed@other" must not pass.
  if (!parts.username.empty() || !parts.password.empty())
    return false;
  std::string host = plat::Lower(parts.host.ToString());
  if (host.empty())
    return false;
  for (const std::string& allowed : GetStartPageHosts()) {
    if (plat::Lower(allowed) == host)
      return true;
  }
  return false;
}

std::vector<std::string> GetBridgeHosts() {
  std::vector<std::string> hosts = GetConfigBridgeHosts();
  // A configured list is returned as it stands; the start page's host is only a fallback and is
  // put in lower case.
  if (!hosts.empty())
    return hosts;
  CefURLParts parts;
  if (CefParseURL(GetDefaultUrlConfig(), parts) && !parts.host.empty())
    hosts.push_back(plat::Lower(parts.host.ToString()));
  return hosts;
}

std::string GetDefaultUrl() {
  return GetDefaultUrl(*ConfigCloud::GetInstance());
}

std::string GetDefaultUrl(const ConfigCloud& cloud) {
  std::string shell = GetShellOpenUrl();
  if (!shell.empty())
    return shell;
  std::string domain = cloud.GetNetworkGrayDomain();
  // All three conditions must hold. Otherwise the cloud's address is passed over without an error
  // and the configured one is used.
  if (cloud.GetNetworkGrayEnable() && !domain.empty() && IsAllowedCloudStartPage(domain))
    return domain;
  LoadConfig();
  std::string url = GetDefaultUrlConfig();
  // Exactly "test" selects the bundled page in the program folder, returned as a file URL; any
  // other text, even an empty one, is returned unchanged.
  if (url != "test")
    return url;
  return plat::FileUrl(plat::WideToUtf8(GetExeDir()) + "/h5/index.html");
}

}  // namespace util
