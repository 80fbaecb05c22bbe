// The text getters and the cloud-setting flags.
#include "ceflib/common/browser/buffer_copy.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/start_page.h"

using pagecore::CopyToBuffer;
using pagecore::CopyToCheckedBuffer;

bool PageCore_GetSysVersion(char* buffer, int length) {
  // The configured "osversion" wins; the system's own version only when that is empty.
  std::string version = util::GetConfigOSVersion();
  // The system is asked only when the configuration gives nothing, so a configured value hides the
  // real version from the caller.
  if (version.empty())
    version = util::GetOSVersion();
  return CopyToCheckedBuffer(version, buffer, length);
}

// The result of the copy is the result of the call, here and in the getters below; a bad buffer is
// left to the copy helper to judge.
bool PageCore_GetOS(char* buffer, int length) {
  return CopyToCheckedBuffer(util::GetOSName(), buffer, length);
}

// Copies with CopyToBuffer, unlike PageCore_GetOS, so the handling of a bad buffer follows that
// helper's rules.
bool PageCore_GetAppNameID(char* buffer, int length) {
  return CopyToBuffer(util::GetConfigAppNameId(), buffer, length);
}

bool PageCore_GetAppVersion(char* buffer, int length) {
  return CopyToBuffer(util::GetConfigVersion(), buffer, length);
}

bool PageCore_GetMachineID(char* buffer, int length) {
  return CopyToBuffer(util::GetMachineId(), buffer, length);
}

bool PageCore_GetUID(char* buffer, int length) {
  return CopyToBuffer(util::GetUID(), buffer, length);
}

bool PageCore_GetBrowserUA(char* buffer, int length) {
  return CopyToBuffer(util::GetUserAgent(), buffer, length);
}

// The spelling "Defaul" is part of the function's name; callers must use it as it stands.
bool PageCore_GetBrowserDefaulURL(char* buffer, int length) {
  return CopyToCheckedBuffer(util::GetDefaultUrl(), buffer, length);
}

bool PageCore_GetCachePath(char* buffer, int length) {
  return CopyToCheckedBuffer(util::GetCacheDirA(), buffer, length);
}

// Read from the ConfigCloud singleton on each call; nothing is cached here.
bool PageCore_IsEnableHttpServer() {
  return ConfigCloud::GetInstance()->GetHttpServerEnable();
}

bool PageCore_IsEnableTerminate() {
  return ConfigCloud::GetInstance()->GetTerminateUnnormalExeEnable();
}

// The setting is handed on as it is, without a range check here.
double PageCore_GetMainPageLoadedProgress() {
  return ConfigCloud::GetInstance()->GetMainPageLoadProgress();
}
