// The program configuration: config.json and crash_reporter.cfg in the program folder and
// the device identity in device_config.json in the cache folder. Every process that links
// the common services reads the same files through these getters. All functions are
// callable from any thread, never throw and return copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// Reads config.json unless it has been read; reload forgets an earlier read (values and
// string map go back to those of process start) and reads again. A
// missing, broken or non-object file leaves every value at its initial value and the next
// getter tries again.
void LoadConfig(bool reload = false);
// Whether config.json has been read, so the getters answer the file's values; reads nothing.
bool IsConfigRead();

std::string GetConfigVersion();    // "version"
std::string GetConfigOSVersion();  // "osversion"
std::string GetConfigAppNameId();  // "app"
// "app" and "title" as read so far, without reading the file.
std::string GetAppNameIdRaw();
std::string GetTitleRaw();
// "remoteDebugPort" when within 1024..65535, else 0 (and the stored value becomes 0).
int32_t GetRemoteDebugPort();
std::string GetUpdateHost();        // "UpdateHost"
std::string GetUpdateAid();         // "updateinfo"."aid"
std::string GetConfigDeviceId();    // "deviceid"
std::string GetDeviceHost();        // "device_host"
int32_t GetDeviceAppId();           // "device_app_id"
std::string GetDeviceAppName();     // "device_app_name"
std::string GetCloudSettingHost();  // "cloud_setting_host"
std::string GetConfigUserAgent();   // "user_agent"
std::string GetConfigLanguage();    // "language"
std::string GetConfigCrashType();   // "crash_type" list as compact JSON text
bool IsDebug();                     // "debug" (a JSON boolean)
bool IsIgnoreProxy();               // "ignoreProxy"; true until a file has been read
bool IsDisableGpu();                // "disableGpu" is the string "true"
std::string GetClassHost();         // "classHost"
std::string GetLoginUrl();          // "login"
std::string GetTuvoHost();          // "tuvoHost"
std::string GetDefaultUrlConfig();  // "url" (the start page builds on it)
// "start_page_hosts": the hosts a start page named by the cloud settings may have.
std::vector<std::string> GetStartPageHosts();
// "ntp_servers": the time servers asked when a page names none.
std::vector<std::string> GetNtpServers();
// "bridge_hosts": the https hosts listed for PCBridge (util::GetBridgeHosts adds the default).
std::vector<std::string> GetConfigBridgeHosts();

// Values the common services keep for the other programs that share config.json.
std::string GetConfigChannelId();        // "ChannelID"
std::string GetConfigCookieDomain();     // "cookieDomain"
std::string GetConfigDby();              // "dby", "na" until a file has been read
std::string GetConfigWop();              // "wop"
std::string GetConfigNetworkAid();       // "network_aid"
std::string GetConfigEnvironmentMode();  // "environment_mode"
int32_t GetGestureDetectTime();          // "gestureDetectTime", 300 unless given
bool IsGestureDetectTimeFromConfig();    // whether the file gave it
std::string GetConfigSpeaker();          // "speaker", "default" unless given
std::string GetUpdateAppName();          // "updateinfo"."app_name"
std::string GetEffectSdkVersion();       // "effectinfo"."sdk_version"
std::string GetEffectAppVersion();       // "effectinfo"."app_version"

// Any top-level string member of config.json; empty when absent or not a string.
std::string GetConfigString(const std::string& key);
std::string GetVesperBid();   // "vesper_bid"
std::string GetVesperHost();  // "vesper_host"

// The name of the cache folder inside the data home: config "cache" when it is a single
// plain folder name, else "Tutorly_Vararor" (an empty, absolute or "..", "/" or "\" holding
// name would make the cache-clearing start delete the data home or something outside it).
std::string GetCacheName();
// The cache folder (data home + "/" + GetCacheName()), created 0700 when missing, "/" as
// separator, no trailing separator. The path is returned even when it cannot be created.
std::string GetCacheDirA();
std::wstring GetCacheDirW();

// device_config.json in the cache folder, read until it holds a non-zero device id.
void LoadDeviceConfig();
int64_t GetDeviceId();
int64_t GetInstallId();
std::string GetInstallVersion();
// Forgets the device record, so tests can give each case its own device_config.json.
void ResetDeviceConfigForTesting();

// The crash-report server address: the rest of the first line of crash_reporter.cfg that
// reads ServerURL=http:... or ServerURL=https:...; empty when there is none.
std::string GetCrashReportServerUrl();

}  // namespace util
