/*
 * Holds the device's identity and keeps it in step with the service. CreateClientContext makes the
 * single context, loads the stored ids and starts the log clean-up. RegisterDevice posts the
 * machine's details, and its completion takes over the ids from the reply, writes them to disk,
 * then sends the alert check and asks for the cloud settings with the new ids. Both posts repeat
 * themselves from their completion handlers, each with its own failure counter.
 */
#include "ceflib/common/browser/net/client_context.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/girder/event_loop.h"
#include "base/os/private_files.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/url_requester.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace client {
namespace {

constexpr int kMaxTries = 3;
constexpr int kOldLogDays = 7;

ClientContext* g_context = nullptr;

// The low 32 bits of an id, read as a signed number (what the service's fields hold).
int32_t Low32(int64_t id) {
  // Going through unsigned types drops the high half without a signed overflow: 4294967297 becomes
  // 1, and 3000000000 becomes -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id)));
}

std::string WriteCompact(CefRefPtr<CefDictionaryValue> dictionary) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dictionary);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

// A member read as an exact signed 64-bit integer: integers keep every digit; a number with
// a fraction is truncated; anything else (or out of range) is 0.
int64_t ExactInt64(const Json::Value& object, const char* key) {
  // A const lookup of a missing key gives a null value, which fails the type tests below and so
  // ends as 0.
  const Json::Value& v = object[key];
  if (v.isInt64())
    return v.asInt64();
  if (v.isUInt64())
    return 0;  // beyond the signed range
  if (v.isDouble()) {
    const double d = v.asDouble();
    // The test comes before the cast because converting a double outside the int64_t range is
    // undefined. The upper bound is 2^63, one more than the largest int64_t, so it is excluded;
    // NaN fails both comparisons.
    if (d > -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  return 0;
}

// Starts with "&" so that it can be appended to parameters already there: install id 7 and device
// id 9 give "&iid=7&device_id=9".
std::string IdQuery(int64_t install_id, int64_t device_id) {
  return "&iid=" + std::to_string(install_id) + "&device_id=" + std::to_string(device_id);
}

void PauseBeforeRetry() {
  std::this_thread::sleep_for(std::chrono::microseconds(3));
}

}  // namespace

void CreateClientContext() {
  if (g_context)
    return;
  // The pointer is set before the steps below run, so a Get() reached from one of them finds this
  // object instead of making a second one.
  g_context = new ClientContext();  // kept for the life of the process
  g_context->LoadDeviceConfig();
  g_context->log_cleanup_loop_ = std::make_unique<girder::EventLoop>("clear_log_loop", 1);
  g_context->log_cleanup_loop_->Post([] { util::ClearOldLogs(kOldLogDays); });
  InitBrowserProcessLogging(ConfigCloud::GetInstance()->GetLocalLogEnable());
  g_context->has_system_proxy_ = util::HasSystemProxy();
}

ClientContext* ClientContext::Get() {
  CreateClientContext();
  return g_context;
}

ClientContext::ClientContext() = default;

ClientContext::~ClientContext() {
  log_cleanup_loop_.reset();
  // The function is empty unless GetEngine ran, and calling an empty std::function would throw.
  if (release_engine_)
    release_engine_();
}

void ClientContext::LoadDeviceConfig() {
  device_id_ = util::GetDeviceId();
  install_id_ = util::GetInstallId();
  util::SCString(
      "ClientContext::LoadDeviceConfig",
      "device_id: " + std::to_string(device_id_) + " install_id: " + std::to_string(install_id_));
  // With both ids 0 there is no identity to ask with, and the settings request is left to
  // OnRequestCompletion after a registration. One non-zero id is enough to ask here.
  if (device_id_ != 0 || install_id_ != 0)
    ConfigCloud::GetInstance()->RequestSettings(IdQuery(install_id_, device_id_),
                                                ConfigCloud::kCommonKey, nullptr);
}

// The ids go out as their low 32 bits because SetInt takes a 32-bit int. The members keep the full
// 64-bit values, which IdQuery writes out as decimal text.
std::string ClientContext::BuildRegisterBody() const {
  CefRefPtr<CefDictionaryValue> header = CefDictionaryValue::Create();
  header->SetInt("device_id", Low32(device_id_));
  header->SetInt("install_id", Low32(install_id_));
  header->SetString("os", "Windows");
  header->SetString("device_platform", "pc");
  header->SetString("pc_uuid", util::GetDiskSerial());
  header->SetString("pc_serial", util::GetMachineGuid());
  header->SetString("mc", util::GetMacAddress());
  header->SetInt("aid", util::GetDeviceAppId());
  header->SetString("channel", "local_test");
  header->SetString("package", "com.tervalin");
  header->SetString("language", "");
  header->SetString("app_version", util::GetConfigVersion());
  header->SetString("os_version", util::GetOSVersion());
  header->SetString("display_name", util::GetDeviceAppName());
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  root->SetDictionary("header", header);
  root->SetInt("_gen_time", 0);
  root->SetString("magic_tag", "qz_app_log");
  return WriteCompact(root);
}

// Unlike the registration body, this one is flat, without a "header" object, and carries the
// install id under "iid".
std::string ClientContext::BuildAlertBody() const {
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  root->SetInt("aid", util::GetDeviceAppId());
  root->SetString("app_name", util::GetDeviceAppName());
  root->SetString("channel", "local_test");
  root->SetInt("device_id", Low32(device_id_));
  root->SetInt("iid", Low32(install_id_));
  root->SetString("version_code", util::GetConfigVersion());
  root->SetString("os", "Windows");
  root->SetString("device_platform", "pc");
  root->SetString("pc_uuid", util::GetDiskSerial());
  root->SetString("pc_serial", util::GetMachineGuid());
  return WriteCompact(root);
}

void ClientContext::RegisterDevice() {
  const std::string host = util::GetDeviceHost();
  if (host.empty())
    return;
  // The completion captures a bare this, so the context must outlive the request;
  // CreateClientContext never deletes the one it makes.
  util::GetUrlRequester()->Post(host + "/service/2/desktop/device_register/", BuildRegisterBody(),
                                util::UrlHeaders(),
                                [this](int32_t error_code, const std::string& body) {
                                  OnRequestCompletion(error_code, body);
                                });
}

void ClientContext::OnRequestCompletion(int32_t error_code, const std::string& body) {
  if (error_code != 0) {
    // The counter includes the first attempt: failures 1 and 2 post again, and failure 3 resets it
    // to 0 and gives up, so one round makes at most three posts. The reset lets a later
    // RegisterDevice call start a full round.
    if (++register_failures_ >= kMaxTries) {
      register_failures_ = 0;
      return;
    }
    PauseBeforeRetry();
    RegisterDevice();
    return;
  }
  register_failures_ = 0;
  Json::Value reply;
  // A reply that does not parse as an object is not retried, and the ids in memory stay as they
  // were.
  if (!util::ParseJsonObject(body, &reply))
    return;
  device_id_ = ExactInt64(reply, "device_id");
  install_id_ = ExactInt64(reply, "install_id");
  // Added to the parsed reply so that the stored file also records the config version in use when
  // the device was registered.
  reply["install_version"] = util::GetConfigVersion();
  util::SCString(
      "ClientContext::OnRequestCompletion",
      "device_id: " + std::to_string(device_id_) + " install_id: " + std::to_string(install_id_));
  // Without a device id there is nothing to store, so the file on disk is left alone and neither
  // the alert check nor the settings request follows.
  if (device_id_ == 0)
    return;
  // The whole reply is kept, its numbers exactly as received; readable by the user only.
  int error = 0;
  plat::WriteFileReplacing(util::GetCacheDirA() + "/device_config.json",
                           util::JsonToCompactText(reply), 0600, &error);
  // Both calls use the ids just put into the members, so they must come after the assignments
  // above; they do not depend on the file write.
  CheckAppAlert();
  ConfigCloud::GetInstance()->RequestSettings(IdQuery(install_id_, device_id_),
                                              ConfigCloud::kCommonKey, nullptr);
}

void ClientContext::CheckAppAlert() {
  const std::string host = util::GetDeviceHost();
  if (host.empty())
    return;
  util::GetUrlRequester()->Post(host + "/service/2/app_alert_check/", BuildAlertBody(),
                                util::UrlHeaders(),
                                [this](int32_t error_code, const std::string& body) {
                                  OnActiveCompletion(error_code, body);
                                });
}

void ClientContext::OnActiveCompletion(int32_t error_code, const std::string& body) {
  if (error_code != 0) {
    // Same counting as for the registration, but with a separate counter, so failed alert checks
    // do not use up the tries of RegisterDevice.
    if (++alert_failures_ >= kMaxTries) {
      alert_failures_ = 0;
      return;
    }
    PauseBeforeRetry();
    CheckAppAlert();
    return;
  }
  alert_failures_ = 0;
  Json::Value reply;
  if (!util::ParseJsonObject(body, &reply))
    return;
  // The alert reply changes no state here; its "message" text is only handed to the event log.
  util::SCString("ClientContext::OnActiveCompletion", util::JsonString(reply, "message"));
}

}  // namespace client
