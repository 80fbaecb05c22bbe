// The version check task of the update driver: one GET to the update service, whose reply
// decides between onNewVersion and onVersionLatest.
#include <cstdint>
#include <string>

#include "base/girder/http_get_helper.h"
#include "ceflib/common/browser/update/update_driver.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/process.h"
#include "ceflib/common/util/text_time.h"

namespace {

// The version code goes out twice, plain and times 100. Version "3.4.0" has code 3 * 100 + 4 * 10
// + 0 = 340, so version_code is 340 and update_version_code is 34000.
std::string BuildCheckUrl(int64_t version_code) {
  return util::GetUpdateHost() + "/check_version/v6/?version_code=" + std::to_string(version_code) +
         "&device_id=" + util::GetNumericDeviceId() + "&os_version=" + util::GetOSVersion() +
         "&update_version_code=" + std::to_string(version_code * 100) +
         "&aid=" + util::GetUpdateAid() + "&device_platform=windows" +
         "&ts=" + std::to_string(util::NowMs());
}

}  // namespace

void UpdateDriver::CheckVersion() {
  // A call during a check, download or install ends here without a callback, so the host hears
  // only from the run already under way.
  if (downloading_ || installing_ || checking_) {
    Log("check_updates: checking");
    return;
  }
  // Another update instance holds the mutex named by GetIdentity. The host is told that its
  // configured version is the latest, and checking_ has not been set yet, so nothing needs
  // undoing.
  if (util::IsMutexExists(GetIdentity())) {
    if (PQ::UpdateCallBack* callback = callback_)
      callback->onVersionLatest(manual_, util::GetConfigVersion(), std::string());
    Log("check_updates: an update instance already exist");
    return;
  }
  // From here on, every way out must clear checking_, or all later calls would stop at the first
  // test.
  checking_ = true;
  const std::string version = util::GetConfigVersion();
  int64_t version_code = 0;
  if (!update::VersionCode(version, &version_code)) {
    Log("check_updates: version format error size");
    checking_ = false;
    return;
  }

  HttpGetHelper http;
  int32_t status = 0;
  std::string body;
  const int32_t result = http.Get(BuildCheckUrl(version_code), &status, &body);
  // The two values fail separately: result tells of the transfer, status of the server's HTTP
  // answer.
  if (result != 0 || status != 200) {
    Log("check_updates: http error: rst=" + std::to_string(result) +
        "httpcode=" + std::to_string(status));
    checking_ = false;
    return;
  }

  UpdateVersionInfo info;
  // An offer must name an https package and its digest: the reply alone must not pick an
  // unchecked package for the worker to install.
  if (!update::ParseVersionReply(body, &info) ||
      (!info.latest && info.code == 0 &&
       !update::IsAcceptableOffer(info, util::GetConfigString("tls_insecure_host")))) {
    // Reached by an unreadable reply and by a refused offer. An empty "data" or a nonzero code
    // skips the offer test, as neither leads to onNewVersion.
    Log("check_updates:response json parse error:" + body);
    checking_ = false;
    return;
  }
  if (info.code != 0) {
    checking_ = false;
    return;
  }
  if (info.latest) {
    Log("check_updates:version latest");
    if (PQ::UpdateCallBack* callback = callback_)
      callback->onVersionLatest(manual_, version, std::string());
  } else {
    {
      // The lock covers only the store and is released before the callback, which reads the local
      // info.
      std::lock_guard<std::mutex> lock(data_mutex_);
      version_info_ = info;
    }
    Log("check_updates:new version available" + info.version);
    if (PQ::UpdateCallBack* callback = callback_)
      callback->onNewVersion(info.version, info.whats_new, info.strategy);
  }
  // Cleared after the callback returns, so a CheckVersion made from inside it ends at the first
  // test.
  checking_ = false;
}
