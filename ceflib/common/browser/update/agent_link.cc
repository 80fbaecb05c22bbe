// The update driver's link to the update agent: the agent start with its JSON
// configuration, and the agent's events turned into PQ::UpdateCallBack calls.
//
// Event payloads are JSON objects: progress {"total","now","speed"} and {"step"} hold decimal
// strings (read as atoll reads them; a JSON number reads as 0), results {"result","msg"}.
#include <cstdlib>
#include <mutex>
#include <string>

#include "ceflib/common/browser/update/update_driver.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/text_time.h"
#include "pc-update/patchagent.h"

namespace {

// Needed because SetExePathForTesting can write the override on one thread while the driver's
// worker reads it in BuildInitConfig.
std::mutex g_exe_path_mutex;
std::string g_exe_path_for_testing;

// The lock covers only the check and copy of the override; the module path is looked up after it
// is released. An empty override falls through to the real path, so passing "" to
// SetExePathForTesting undoes an earlier setting.
std::string ExePath() {
  {
    std::lock_guard<std::mutex> lock(g_exe_path_mutex);
    if (!g_exe_path_for_testing.empty())
      return g_exe_path_for_testing;
  }
  return util::WideToUtf8(util::GetModulePath());
}

// Text that doesn't start with a number gives 0 rather than an error, so a caller can't tell a bad
// member from a real zero: "1000" gives 1000, "" gives 0.
int64_t DecimalMember(const Json::Value& object, const char* key) {
  return std::atoll(util::JsonString(object, key).c_str());
}

}  // namespace

// Takes effect at the next agent start, since BuildInitConfig reads the path only then.
void UpdateDriver::SetExePathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_exe_path_mutex);
  g_exe_path_for_testing = path;
}

// The caller must not hold data_mutex_: GetVersionInfo and GetIdentity each lock it, and
// std::mutex is not recursive.
std::string UpdateDriver::BuildInitConfig(bool is_install) const {
  const UpdateVersionInfo info = GetVersionInfo();
  Json::Value config(Json::objectValue);
  config["app_name"] = util::GetAppNameIdRaw();
  config["identity"] = GetIdentity();
  config["instance_name"] = instance_name_;
  config["app_version"] = util::GetConfigVersion();
  config["app_path"] = util::WideToUtf8(util::GetExeDir());
  config["worker_path"] = util::WideToUtf8(util::GetUpdateDir());
  config["exe_path"] = ExePath();
  config["dump_server"] = util::GetCrashReportServerUrl();
  // These values come from the one copy taken at the top, so version, strategy, checksum and
  // address belong to the same offer even if version_info_ is replaced meanwhile.
  config["target_version"] = info.version;
  config["strategy"] = info.strategy;
  config["download_md5"] = info.md5;
  config["download_url"] = info.download_url;
  config["vesper_bid"] = util::GetVesperBid();
  config["vesper_host"] = util::GetVesperHost();
  config["mid"] = util::GetMachineId();
  config["isInstall"] = is_install;
  config["enable_online_log"] = ConfigCloud::GetInstance()->GetUpdateOnlineLogEnable();
  config["debug"] = util::IsDebug();
  return util::JsonToCompactText(config);
}

// Runs as a worker task queued by start_update, so a version check queued earlier has returned
// before the configuration is built.
void UpdateDriver::StartAgent(bool is_install) {
  {
    // The inner block drops the lock before BuildInitConfig locks the same mutex again; widening
    // it would deadlock. The new GUID gives each start an identity of its own, and it must be
    // stored first because the configuration carries it.
    std::lock_guard<std::mutex> lock(data_mutex_);
    identity_ = util::GetAppNameIdRaw() + util::CreateGuidString();
  }
  const std::string config = BuildInitConfig(is_install);
  Log("initstr:" + config);
  downloading_ = false;
  installing_ = false;
  checking_ = false;
  // The driver's address travels as user data and comes back in UpdateEventCallback, so the driver
  // has to outlive the agent's use of it; UnInit queues ReleaseSdk for that end.
  const int32_t result = InitSdk(config.c_str(), this, &UpdateDriver::UpdateEventCallback);
  if (result == 0)
    return;
  Log("_initsdk fail,error:" + std::to_string(result));
  if (PQ::UpdateCallBack* callback = callback_)
    callback->onUpdateError("init update worker error");
}

// A plain C-style entry that finds its object through user_data. Null text becomes "", because
// building a std::string from a null pointer is undefined.
void UpdateDriver::UpdateEventCallback(void* user_data, int32_t code, const char* text) {
  if (!user_data)
    return;
  static_cast<UpdateDriver*>(user_data)->OnSdkEvent(code, text ? text : "");
}

void UpdateDriver::OnSdkEvent(int32_t code, const std::string& text) {
  // The atomic is read once, so the null test and the call in the error cases use the same
  // pointer.
  PQ::UpdateCallBack* callback = callback_;
  switch (code) {
    case EVENT_MSG_ERROR:
      if (callback) {
        callback->onMsgError(text);
        Log("EVENT_MSG_ERROR:" + text);
      }
      break;
    case EVENT_UPDATE_ERROR:
      if (callback) {
        callback->onUpdateError(text);
        Log("EVENT_UPDATE_ERROR:" + text);
      }
      break;
    case EVENT_SDK_LOG:
      Log("EVENT_SDK_LOG:" + text);
      break;
    case EVENT_DOWNLOAD_PROGRESS:
      OnDownloadProgress(text);
      break;
    case EVENT_DOWNLOAD_RESULT:
      OnDownloadResult(text);
      break;
    // Restart, reload and exit share one path and differ only in the (restart, reload) pair:
    // (true, false), (false, true) and (false, false).
    case EVENT_APP_RESTART:
      Log("EVENT_APP_RESTART:" + text);
      ExitApp(true, false);
      break;
    case EVENT_APP_RELOAD:
      Log("EVENT_APP_RELOAD:" + text);
      ExitApp(false, true);
      break;
    case EVENT_APP_EXIT:
      Log("EVENT_APP_EXIT:" + text);
      ExitApp(false, false);
      break;
    case EVENT_INSTALL_PROGRESS:
      OnInstallProgress(text);
      break;
    case EVENT_INSTALL_RESULT:
      OnInstallResult(text);
      break;
    case EVENT_WORKER_INITED:
      OnWorkerInited(text);
      break;
    default:
      Log("EVENT_UNKNOW:" + text);
      break;
  }
}

void UpdateDriver::OnDownloadProgress(const std::string& text) {
  Json::Value payload;
  if (!util::ParseJson(text, &payload)) {
    Log("OnDownloadProgress json parse error:" + text);
    return;
  }
  // Valid JSON need not be an object: a payload such as [1] has to stop here, before members are
  // looked up by name.
  if (!payload.isObject()) {
    Log("OnDownloadProgress dict is null" + text);
    return;
  }
  // With {"total":"1000","now":"10","speed":"5"} the callback receives (1000, 10, 5).
  if (PQ::UpdateCallBack* callback = callback_) {
    callback->onDownloadProgress(DecimalMember(payload, "total"), DecimalMember(payload, "now"),
                                 DecimalMember(payload, "speed"));
  }
}

void UpdateDriver::OnInstallProgress(const std::string& text) {
  Json::Value payload;
  if (!util::ParseJson(text, &payload)) {
    Log("_OnInstallProgress json parse error:" + text);
    return;
  }
  if (!payload.isObject()) {
    Log("_OnInstallProgress dict is null:" + text);
    return;
  }
  if (PQ::UpdateCallBack* callback = callback_)
    callback->onInstallProgress(DecimalMember(payload, "step"));
}

// The flag is cleared before parsing, so an unreadable payload still ends the download. Otherwise
// a later stop_download task would find downloading_ set and send its command for a transfer that
// is over.
void UpdateDriver::OnDownloadResult(const std::string& text) {
  downloading_ = false;
  Json::Value payload;
  if (!util::ParseJson(text, &payload)) {
    Log("OnDownloadResult json parse error:" + text);
    return;
  }
  if (!payload.isObject()) {
    Log("OnDownloadResult dict null:" + text);
    return;
  }
  const std::string result = util::JsonString(payload, "result");
  const std::string msg = util::JsonString(payload, "msg");
  // Both texts are passed on unjudged. UpdateCallbackImpl compares the result with "SUCCESS" and
  // reports msg as an update error for any other value.
  if (PQ::UpdateCallBack* callback = callback_) {
    Log("onDownloadResult:" + result + "  msg:" + msg);
    callback->onDownloadResult(result, msg);
  }
}

// As with downloads, installing_ drops before the payload is examined, so each early return below
// leaves it false.
void UpdateDriver::OnInstallResult(const std::string& text) {
  installing_ = false;
  Json::Value payload;
  if (!util::ParseJson(text, &payload)) {
    Log("OnInstallResult json parse error:" + text);
    return;
  }
  if (!payload.isObject()) {
    Log("OnInstallResult dict null:" + text);
    return;
  }
  const std::string result = util::JsonString(payload, "result");
  const std::string msg = util::JsonString(payload, "msg");
  if (PQ::UpdateCallBack* callback = callback_) {
    Log("OnInstallResult:" + result + " msg:" + msg);
    callback->onInstallResult(result, msg);
  }
}

// The text is only logged. UpdateCallbackImpl answers this call by requesting the download, which
// is how the page's flow moves on from agent start.
void UpdateDriver::OnWorkerInited(const std::string& text) {
  if (PQ::UpdateCallBack* callback = callback_) {
    Log("OnWorkerInited:" + text);
    callback->onWorkerInited();
  }
}

// Ends nothing itself: the callback decides what an exit means, and with none registered the
// request stops here. UpdateCallbackImpl ignores both flags and posts a close request to the UI
// thread.
void UpdateDriver::ExitApp(bool restart, bool reload) {
  if (PQ::UpdateCallBack* callback = callback_) {
    Log(" restart ");
    callback->onExitApp(restart, reload);
  }
}
