// ConfigCloud: the client's remote switches and tunables from the settings service.
//
// The values in use come from "cloud_settings.json" in the cache folder, the reply body
// that an earlier run saved; they are read once, when the object is built, and never change
// during the run. During the run the browser asks the service again (RequestSettings); the
// last good reply is kept and written at shut-down (SaveCache, temporary file and rename),
// so it takes effect at the next start.
//
// cloud_settings.json is the service's reply byte for byte:
//   {"message": "...", "data": {"settings": {"use_report": {"enable": 1, ...}, ...}}}
// Flags and numbers are JSON integers within 32 bits: a boolean, a decimal (1.0) or a
// larger number reads as 0. An absent section object keeps its defaults; a present one
// with a member missing reads that member as 0 / false / "".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// What every section record has.
class CloudSection {
 public:
  virtual ~CloudSection() = default;
  bool loaded = false;
  std::function<void(bool)> callback;
};

// The common section: the values the browser process reads.
class CloudSettings : public CloudSection {
 public:
  bool skein_config_enable = false;
  std::string settings_text;
  bool use_report_enable = false;
  int32_t use_report_sampling_interval = 10;
  int32_t use_report_report_interval = 60;
  bool starttime_report_enable = false;
  bool util_command_line_enable = false;
  bool renderer_command_line_enable = false;
  int32_t net_sample_rate = 100;
  bool enable_skein = false;
  bool enable_cef = false;
  bool enable_check_cert = false;
  bool cloud_control_enable = false;
  int32_t cloud_control_request_interval = 120;
  bool http_server_enable = false;
  bool util_process_sendpv_enable = false;
  bool separation_process_enable = false;
  std::string gpu_blacklist;
  int32_t gesture_detect_time = 300;
  bool enable_gesture = true;
  double mainpage_load_progress = 0.999;
  bool network_gray_enable = false;
  std::string network_gray_domain;
  int32_t curl_thread_num = 1;
  bool local_log_enable = true;
  int32_t local_log_clear_time = 7;
  int32_t render_type = 0;
  bool gpu_watch_dog_enable = true;
  bool update_online_log_enable = true;
  bool sync_send_pv_enable = false;
  bool hook_func_enable = false;
  std::string hook_list;
  bool terminate_unnormal_exe_enable = false;
};

// The vision library's section: its settings text.
class OrrerySettings : public CloudSection {
 public:
  std::string text;
};

class ConfigCloud {
 public:
  static constexpr const char kCommonKey[] = "key_common";
  static constexpr const char kOrreryKey[] = "key_orrery";
  static constexpr const char kCacheFileName[] = "cloud_settings.json";

  // The process-wide object, built (and its cache read) on first use.
  static ConfigCloud* GetInstance();

  // Builds an object with the common section loaded from the cache file. The browser uses
  // the one instance; tests build their own.
  ConfigCloud();
  ~ConfigCloud();
  ConfigCloud(const ConfigCloud&) = delete;
  ConfigCloud& operator=(const ConfigCloud&) = delete;

  // Asks the service for a section. |extra_query| goes into the address as it is
  // ("&iid=1&device_id=2"); the callback serves the orrery section only.
  void RequestSettings(const std::string& extra_query,
                       const std::string& key,
                       std::function<void(bool)> callback);
  // Writes the last good common reply of this run to the cache file; nothing when none.
  void SaveCache();

  // The settings address for an extra query; empty without "cloud_setting_host".
  static std::string BuildSettingsUrl(const std::string& extra_query);
  // Reads a settings text into a record by the rules above. False when the text is not
  // JSON (the record keeps its values).
  static bool ParseSettings(const std::string& text, CloudSettings* record);
  // cache folder + "/cloud_settings.json"
  static std::string CachePath();

  bool GetSkeinConfigEnable() const { return common_->skein_config_enable; }
  std::string GetSettingsText() const { return common_->settings_text; }
  bool GetUseReportEnable() const { return common_->use_report_enable; }
  int32_t GetUseReportSamplingInterval() const { return common_->use_report_sampling_interval; }
  int32_t GetUseReportReportInterval() const { return common_->use_report_report_interval; }
  bool GetStartTimeReportEnable() const { return common_->starttime_report_enable; }
  bool GetUtilCommandLineEnable() const { return common_->util_command_line_enable; }
  bool GetRendererCommandLineEnable() const { return common_->renderer_command_line_enable; }
  int32_t GetNetSampleRate() const { return common_->net_sample_rate; }
  bool GetEnableSkein() const { return common_->enable_skein; }
  bool GetEnableCef() const { return common_->enable_cef; }
  bool GetEnableCheckCert() const { return common_->enable_check_cert; }
  bool GetCloudControlEnable() const { return common_->cloud_control_enable; }
  int32_t GetCloudControlRequestInterval() const { return common_->cloud_control_request_interval; }
  bool GetHttpServerEnable() const { return common_->http_server_enable; }
  bool GetSeparationProcessEnable() const { return common_->separation_process_enable; }
  std::string GetGpuBlacklist() const { return common_->gpu_blacklist; }
  double GetMainPageLoadProgress() const { return common_->mainpage_load_progress; }
  bool GetNetworkGrayEnable() const { return common_->network_gray_enable; }
  std::string GetNetworkGrayDomain() const { return common_->network_gray_domain; }
  bool GetLocalLogEnable() const { return common_->local_log_enable; }
  int32_t GetRenderType() const { return common_->render_type; }
  bool GetGpuWatchDogEnable() const { return common_->gpu_watch_dog_enable; }
  bool GetUpdateOnlineLogEnable() const { return common_->update_online_log_enable; }
  bool GetSyncSendPvEnable() const { return common_->sync_send_pv_enable; }
  bool GetHookFuncEnable() const { return common_->hook_func_enable; }
  // "hook_func"."hook_list": the device ids whose child processes block module loads.
  std::string GetHookList() const { return common_->hook_list; }
  bool GetTerminateUnnormalExeEnable() const { return common_->terminate_unnormal_exe_enable; }
  // Hand detection (read by the extension program only).
  int32_t GetGestureDetectTime() const { return common_->gesture_detect_time; }
  bool GetEnableGesture() const { return common_->enable_gesture; }

  // The common record in use (read-only after construction).
  const CloudSettings& common() const { return *common_; }
  // The reply text kept for SaveCache, and the orrery section's text.
  std::string GetReplyText() const;
  std::string GetOrreryText() const;

 private:
  std::shared_ptr<CloudSection> AddSection(const std::string& key);
  void LoadCachedSection(CloudSettings* record);
  void OnCommonCompletion(std::shared_ptr<CloudSection> section,
                          int32_t error,
                          const std::string& body);
  void OnOrreryCompletion(std::shared_ptr<CloudSection> section,
                          int32_t error,
                          const std::string& body);

  // Guards the map's entries' request state and the reply text (completions and SaveCache
  // may run on different threads when the engine is not up).
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CloudSection>> sections_;
  std::shared_ptr<CloudSettings> common_;
  std::string reply_text_;
  // Completions hold this weakly, so a reply that arrives after the object is gone is dropped.
  std::shared_ptr<ConfigCloud*> alive_;
};
