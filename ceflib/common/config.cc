/*
 * Reads config.json from the program's folder on first use and hands out its values as copies.
 * Most getters go through Read, which takes the config mutex, loads if needed and copies one
 * field; GetConfigString looks in a map of top-level strings filled by the same load. A failed
 * load is not remembered as done, so the next getter tries again. The device values come from
 * device_config.json in the cache folder and have their own record and mutex. A successful config
 * load also sets the TLS exception host for the process.
 */
#include "ceflib/common/config.h"

#include <cmath>
#include <map>
#include <mutex>

#include "base/common/names.h"
#include "base/girder/tls_policy.h"
#include "base/os/known_folder.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/program_files.h"
#include "ceflib/common/util/text_time.h"

namespace util {
namespace {

const char kDefaultCacheName[] = "Tutorly_Vararor";

// Values of config.json, with the values they keep until a file has been read.
struct ConfigRecord {
  std::string version;
  std::string os_version;
  std::string channel_id;
  std::string app;
  std::string url;
  std::string device_id;
  std::string update_host;
  std::string tuvo_host;
  bool debug = false;
  std::string cookie_domain;
  std::string title;
  // This default lasts only until a file is read, because ReadRecord assigns the field whether or
  // not the key is there. The same goes for dby.
  bool ignore_proxy = true;
  std::string dby = "na";
  int32_t remote_debug_port = 0;
  std::string class_host;
  std::string wop;
  std::string login;
  bool disable_gpu = false;
  std::string device_host;
  int32_t device_app_id = 0;
  std::string network_aid;
  std::string device_app_name;
  std::string cloud_setting_host;
  std::string user_agent;
  std::string language;
  std::string environment_mode;
  // Unlike most fields, this one keeps its default when the file lacks the key, as do disable_gpu
  // and speaker.
  int32_t gesture_detect_time = 300;
  bool gesture_detect_time_set = false;
  std::string speaker = "default";
  std::string update_aid;
  std::string update_app_name;
  std::string effect_sdk_version;
  std::string effect_app_version;
  std::string crash_type;
  std::vector<std::string> start_page_hosts;
  std::vector<std::string> ntp_servers;
  std::vector<std::string> bridge_hosts;
};

// The mutex guards everything here. loaded turns true only after a file was read and parsed, and
// record and strings are filled by that same load.
struct ConfigState {
  std::mutex mutex;
  bool loaded = false;
  ConfigRecord record;
  std::map<std::string, std::string> strings;
};

ConfigState& State() {
  static ConfigState* state = new ConfigState();  // outlives every thread that reads it
  return *state;
}

// Kept apart from ConfigState with a mutex of its own. loaded means that a nonzero device id was
// found, not merely that the file was read.
struct DeviceRecord {
  std::mutex mutex;
  bool loaded = false;
  int64_t device_id = 0;
  int64_t install_id = 0;
  std::string install_version;
};

// Never freed, so a thread still running at process exit can go on using it.
DeviceRecord& Device() {
  static DeviceRecord* device = new DeviceRecord();
  return *device;
}

// The non-empty strings of a JSON array, in order; empty for anything else.
std::vector<std::string> NonEmptyStrings(const Json::Value& list) {
  std::vector<std::string> strings;
  if (list.isArray()) {
    for (const Json::Value& item : list) {
      if (item.isString() && !item.asString().empty())
        strings.push_back(item.asString());
    }
  }
  return strings;
}

// Reads every key of the parsed file in the order the record lists them.
void ReadRecord(const Json::Value& root, ConfigRecord& r) {
  r.version = JsonString(root, "version");
  r.os_version = JsonString(root, "osversion");
  r.channel_id = JsonString(root, "ChannelID");
  r.app = JsonString(root, "app");
  r.url = JsonString(root, "url");
  r.device_id = JsonString(root, "deviceid");
  r.update_host = JsonString(root, "UpdateHost");
  r.tuvo_host = JsonString(root, "tuvoHost");
  r.debug = JsonBool(root, "debug");
  r.cookie_domain = JsonString(root, "cookieDomain");
  r.title = JsonString(root, "title");
  r.ignore_proxy = JsonBool(root, "ignoreProxy");
  r.dby = JsonString(root, "dby");
  r.remote_debug_port = JsonInt(root, "remoteDebugPort");
  r.class_host = JsonString(root, "classHost");
  r.wop = JsonString(root, "wop");
  r.login = JsonString(root, "login");
  if (root.isMember("disableGpu"))
    r.disable_gpu = JsonString(root, "disableGpu") == "true";
  r.device_host = JsonString(root, "device_host");
  r.device_app_id = JsonInt(root, "device_app_id");
  r.network_aid = JsonString(root, "network_aid");
  r.device_app_name = JsonString(root, "device_app_name");
  r.cloud_setting_host = JsonString(root, "cloud_setting_host");
  r.user_agent = JsonString(root, "user_agent");
  r.language = JsonString(root, "language");
  r.environment_mode = JsonString(root, "environment_mode");
  if (root.isMember("gestureDetectTime")) {
    // The key's presence alone sets the flag below, so IsGestureDetectTimeFromConfig can tell a
    // configured 300 from the default 300.
    r.gesture_detect_time = JsonInt(root, "gestureDetectTime");
    r.gesture_detect_time_set = true;
  }
  if (root.isMember("speaker"))
    r.speaker = JsonString(root, "speaker");
  const Json::Value& update_info = root["updateinfo"];
  // Tested before the keys are read, as a lookup by key needs an object; a missing "updateinfo"
  // reads as null and takes the other branch.
  if (update_info.isObject()) {
    r.update_aid = JsonString(update_info, "aid");
    r.update_app_name = JsonString(update_info, "app_name");
  } else {
    r.update_aid.clear();
    r.update_app_name.clear();
  }
  const Json::Value& effect_info = root["effectinfo"];
  if (effect_info.isObject()) {
    r.effect_sdk_version = JsonString(effect_info, "sdk_version");
    r.effect_app_version = JsonString(effect_info, "app_version");
  } else {
    r.effect_sdk_version.clear();
    r.effect_app_version.clear();
  }
  const Json::Value& crash_type = root["crash_type"];
  // Kept as JSON text instead of a list, so callers receive the whole array in one string.
  // Anything but an array gives an empty one.
  r.crash_type = crash_type.isArray() ? JsonToCompactText(crash_type) : std::string();
  r.start_page_hosts = NonEmptyStrings(root["start_page_hosts"]);
  r.ntp_servers = NonEmptyStrings(root["ntp_servers"]);
  r.bridge_hosts = NonEmptyStrings(root["bridge_hosts"]);
}

// The caller must hold s.mutex. It is not recursive, so nothing called from here may use Read,
// GetConfigString or another getter that locks it.
void LoadConfigLocked(ConfigState& s, bool reload) {
  // A reload starts again from the values of process start.
  if (reload) {
    // The old values go before the file is read. If that read then fails, getters return the
    // defaults, not the former values, until a later load succeeds.
    s.loaded = false;
    s.record = ConfigRecord();
    s.strings.clear();
  }
  if (s.loaded)
    return;
  std::string text = ReadTextFile(WideToUtf8(GetAppDir()) + "/config.json");
  Json::Value root;
  // A missing or malformed file returns with loaded still false, so each following Read opens the
  // file again.
  if (!ParseJsonObject(text, &root))
    return;
  ReadRecord(root, s.record);
  s.loaded = true;
  // The one host whose certificate is not checked, for every HTTP client of the process.
  const Json::Value& insecure = root["tls_insecure_host"];
  // Set on every successful load, even without the key, so a reload does not keep a host that the
  // file no longer names.
  girder::SetTlsInsecureHost(insecure.isString() ? insecure.asString() : std::string());
  // Only top-level strings are kept. A number such as "remoteDebugPort": 9222 is not among them,
  // so GetConfigString finds nothing under that key.
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it->isString())
      s.strings[it.name()] = it->asString();
  }
}

// Takes a pointer to the wanted field, so one function serves all field types. The return value is
// copied while the lock is held; a reference could be changed by a reload in another thread.
template <typename T>
T Read(T ConfigRecord::*field) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadConfigLocked(s, false);
  return s.record.*field;
}

// Like Read but without loading: before the first successful load it returns the field's default
// and touches no file.
template <typename T>
T ReadRaw(T ConfigRecord::*field) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.record.*field;
}

// A JSON number as a signed 64-bit value, truncated toward zero. Values outside the range
// (or not finite) cannot be a device id and read as 0.
int64_t NumberToInt64(const Json::Value& v) {
  // Whole numbers in range are taken directly, which keeps ids above 2^53 exact; going through
  // double could round them.
  if (v.isInt64())
    return v.asInt64();
  if (!v.isNumeric())
    return 0;
  double d = v.asDouble();
  // The limits are 2^63 and -2^63. The upper one is excluded because the largest int64 is 2^63 -
  // 1, the lower one is itself valid. Converting a value outside them would be undefined. Inside
  // them 12.9 gives 12 and -12.9 gives -12.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
    return 0;
  return static_cast<int64_t>(d);
}

}  // namespace

void LoadConfig(bool reload) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadConfigLocked(s, reload);
}

// Reports without loading, so it stays false until another call has read the file successfully.
bool IsConfigRead() {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.loaded;
}

std::string GetConfigVersion() {
  return Read(&ConfigRecord::version);
}
std::string GetConfigOSVersion() {
  return Read(&ConfigRecord::os_version);
}
std::string GetConfigAppNameId() {
  return Read(&ConfigRecord::app);
}
std::string GetAppNameIdRaw() {
  return ReadRaw(&ConfigRecord::app);
}
std::string GetTitleRaw() {
  return ReadRaw(&ConfigRecord::title);
}

int32_t GetRemoteDebugPort() {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadConfigLocked(s, false);
  // Only 1024 to 65535 pass: 9222 is kept, while 80 and 70000 become 0. The correction is written
  // back to the record, which is why this getter does its own locking instead of using Read.
  if (s.record.remote_debug_port < 1024 || s.record.remote_debug_port > 0xFFFF)
    s.record.remote_debug_port = 0;
  return s.record.remote_debug_port;
}

std::string GetUpdateHost() {
  return Read(&ConfigRecord::update_host);
}
std::string GetUpdateAid() {
  return Read(&ConfigRecord::update_aid);
}
std::string GetConfigDeviceId() {
  return Read(&ConfigRecord::device_id);
}
std::string GetDeviceHost() {
  return Read(&ConfigRecord::device_host);
}
int32_t GetDeviceAppId() {
  return Read(&ConfigRecord::device_app_id);
}
std::string GetDeviceAppName() {
  return Read(&ConfigRecord::device_app_name);
}
std::string GetCloudSettingHost() {
  return Read(&ConfigRecord::cloud_setting_host);
}
std::string GetConfigUserAgent() {
  return Read(&ConfigRecord::user_agent);
}
std::string GetConfigLanguage() {
  return Read(&ConfigRecord::language);
}
std::string GetConfigCrashType() {
  return Read(&ConfigRecord::crash_type);
}
bool IsDebug() {
  return Read(&ConfigRecord::debug);
}
bool IsIgnoreProxy() {
  return Read(&ConfigRecord::ignore_proxy);
}
bool IsDisableGpu() {
  return Read(&ConfigRecord::disable_gpu);
}
std::string GetClassHost() {
  return Read(&ConfigRecord::class_host);
}
std::string GetLoginUrl() {
  return Read(&ConfigRecord::login);
}
std::string GetTuvoHost() {
  return Read(&ConfigRecord::tuvo_host);
}
std::string GetDefaultUrlConfig() {
  return Read(&ConfigRecord::url);
}
std::string GetConfigChannelId() {
  return Read(&ConfigRecord::channel_id);
}
std::string GetConfigCookieDomain() {
  return Read(&ConfigRecord::cookie_domain);
}
std::string GetConfigDby() {
  return Read(&ConfigRecord::dby);
}
std::string GetConfigWop() {
  return Read(&ConfigRecord::wop);
}
std::string GetConfigNetworkAid() {
  return Read(&ConfigRecord::network_aid);
}
std::string GetConfigEnvironmentMode() {
  return Read(&ConfigRecord::environment_mode);
}
int32_t GetGestureDetectTime() {
  return Read(&ConfigRecord::gesture_detect_time);
}
bool IsGestureDetectTimeFromConfig() {
  return Read(&ConfigRecord::gesture_detect_time_set);
}
std::string GetConfigSpeaker() {
  return Read(&ConfigRecord::speaker);
}
std::string GetUpdateAppName() {
  return Read(&ConfigRecord::update_app_name);
}
std::string GetEffectSdkVersion() {
  return Read(&ConfigRecord::effect_sdk_version);
}
std::string GetEffectAppVersion() {
  return Read(&ConfigRecord::effect_app_version);
}

std::vector<std::string> GetStartPageHosts() {
  return Read(&ConfigRecord::start_page_hosts);
}
std::vector<std::string> GetNtpServers() {
  return Read(&ConfigRecord::ntp_servers);
}
std::vector<std::string> GetConfigBridgeHosts() {
  return Read(&ConfigRecord::bridge_hosts);
}

// A missing key and a key whose value is not a string look the same to the caller: both give an
// empty string.
std::string GetConfigString(const std::string& key) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadConfigLocked(s, false);
  auto it = s.strings.find(key);
  return it == s.strings.end() ? std::string() : it->second;
}

std::string GetVesperBid() {
  return GetConfigString("vesper_bid");
}
std::string GetVesperHost() {
  return GetConfigString("vesper_host");
}

std::string GetCacheName() {
  std::string name = GetConfigString("cache");
  // The name becomes a folder below the roaming data folder, so a configured value that is not a
  // plain name is replaced by the default.
  return plat::IsPlainName(name) ? name : std::string(kDefaultCacheName);
}

std::string GetCacheDirA() {
  std::string data_home = plat::knownFolder(plat::KnownFolder::kRoamingAppData, true);
  std::string path = data_home + "/" + GetCacheName();
  // Runs on each call, so callers can write below the path without making it first. Mode 0700
  // leaves the folder to its owner alone.
  plat::MakeFolders(path, 0700);
  return path;
}

std::wstring GetCacheDirW() {
  return AnsiToWide(GetCacheDirA());
}

void LoadDeviceConfig() {
  DeviceRecord& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Until a nonzero id has been read, every device getter opens the file again, so an id written
  // there later is picked up without a restart.
  if (d.loaded)
    return;
  // GetCacheDirA takes the config mutex while the device mutex is held. The order is therefore
  // device first, config second; code holding the config mutex must not call a device getter, or
  // two threads could block each other.
  std::string text = ReadTextFile(GetCacheDirA() + "/device_config.json");
  if (text.empty())
    return;
  Json::Value root;
  if (!ParseJsonObject(text, &root))
    return;
  if (root.isMember("device_id")) {
    d.device_id = NumberToInt64(root["device_id"]);
    if (d.device_id != 0)
      d.loaded = true;
  }
  // Read even when the id is missing or 0. The values are then usable at once but are read again
  // on the next call.
  if (root.isMember("install_id"))
    d.install_id = NumberToInt64(root["install_id"]);
  if (root.isMember("install_version"))
    d.install_version = JsonString(root, "install_version");
}

// LoadDeviceConfig takes and releases the mutex itself, so it must be called before the lock here;
// the other two device getters follow the same order.
int64_t GetDeviceId() {
  LoadDeviceConfig();
  DeviceRecord& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.device_id;
}

int64_t GetInstallId() {
  LoadDeviceConfig();
  DeviceRecord& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.install_id;
}

std::string GetInstallVersion() {
  LoadDeviceConfig();
  DeviceRecord& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.install_version;
}

// Clears only the record in memory. The next device getter reads the file again.
void ResetDeviceConfigForTesting() {
  DeviceRecord& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.loaded = false;
  d.device_id = 0;
  d.install_id = 0;
  d.install_version.clear();
}

std::string GetCrashReportServerUrl() {
  // The first line of the form ServerURL=http:... or ServerURL=https:... with at least one
  // character after the colon. ReadTextFile has already turned CR LF into LF; a line that
  // still holds a CR does not count, as "." matches no line-end character.
  std::string text = ReadTextFile(WideToUtf8(GetAppDir()) + "/crash_reporter.cfg");
  const std::string key = "ServerURL=";
  size_t begin = 0;
  // begin moves past each line end, and after the last line it is size() + 1, which ends the loop.
  // When the text ends in a line feed, one empty line is still looked at and does not match the
  // key.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    // compare accepts a line shorter than the key and reports it as different, so no length test
    // is needed before the substr below.
    if (line.compare(0, key.size(), key) != 0 || line.find('\r') != std::string::npos)
      continue;
    std::string address = line.substr(key.size());
    size_t colon = address.find(':');
    // For "ServerURL=https:x" the address is "https:x" with its colon at 5, and "https" is the
    // scheme. "ServerURL=https:" ends at the colon (5 + 1 = 6, its length) and is passed over, as
    // is another scheme; the search then goes on with the next line.
    if (colon == std::string::npos || colon + 1 >= address.size())
      continue;
    std::string scheme = address.substr(0, colon);
    if (scheme == "http" || scheme == "https")
      return address;
  }
  return std::string();
}

}  // namespace util
