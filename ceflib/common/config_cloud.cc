/*
 * Turns a saved reply of the settings service into the values for this run and keeps a newer reply
 * for the next one. The constructor goes through AddSection and LoadCachedSection to
 * ParseSettings, which fills the common record that the getters then read without a lock.
 * RequestSettings routes each completion by key: a common reply is checked and held only as text,
 * while an orrery reply replaces that section's text at once and is reported through the callback.
 * SaveCache writes the common text held at that moment, so it belongs after the last completion
 * that should count. mutex_ covers the section map, the callbacks and both texts.
 */
#include "ceflib/common/config_cloud.h"

#include <utility>

#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/url_requester.h"

namespace {

// A member read as a flag or number: a JSON integer within 32 bits, else 0.
int32_t IntOf(const Json::Value& object, const char* key) {
  return util::JsonInt(object, key, 0);
}
// True from 1 up: 1 and 2 give true, 0 and -1 give false. NotZero gives true for -1, so swapping
// the two helpers changes what a negative number means.
bool AtLeastOne(const Json::Value& object, const char* key) {
  return IntOf(object, key) >= 1;
}
bool NotZero(const Json::Value& object, const char* key) {
  return IntOf(object, key) != 0;
}

// The named object of "settings", or null when absent or not an object.
const Json::Value* Section(const Json::Value& settings, const char* key) {
  // find takes the key as begin and end pointers, hence the measured length. The result points
  // into |settings|, so it is valid only while the parsed root lives.
  const Json::Value* v = settings.find(key, key + std::char_traits<char>::length(key));
  return v && v->isObject() ? v : nullptr;
}

}  // namespace

// Before C++17 a static constexpr array that is passed by pointer or reference also needs this
// definition outside the class; from C++17 on it is redundant but allowed.
constexpr const char ConfigCloud::kCommonKey[];
constexpr const char ConfigCloud::kOrreryKey[];
constexpr const char ConfigCloud::kCacheFileName[];

// A local static is initialized once even when several threads arrive together. The object is
// never deleted, so no destructor at exit can take it away from a thread that is still reading.
ConfigCloud* ConfigCloud::GetInstance() {
  static ConfigCloud* instance = new ConfigCloud();  // read from every thread until exit
  return instance;
}

ConfigCloud::ConfigCloud() : alive_(std::make_shared<ConfigCloud*>(this)) {
  // Sets common_, which the getters dereference without a null check, so this call has to stay in
  // the constructor.
  AddSection(kCommonKey);
}

ConfigCloud::~ConfigCloud() = default;

std::string ConfigCloud::CachePath() {
  return util::GetCacheDirA() + "/" + kCacheFileName;
}

// Returns the record for |key| and makes it on first use. An unknown key is stored as a null
// entry, so later calls find it and return null again. mutex_ is held throughout, the cache read
// included, and is not recursive: nothing called from here may lock it.
std::shared_ptr<CloudSection> ConfigCloud::AddSection(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sections_.find(key);
  if (it != sections_.end())
    return it->second;
  std::shared_ptr<CloudSection> section;
  if (key == kCommonKey) {
    auto settings = std::make_shared<CloudSettings>();
    LoadCachedSection(settings.get());
    common_ = settings;
    section = settings;
  } else if (key == kOrreryKey) {
    section = std::make_shared<OrrerySettings>();
  }
  sections_[key] = section;
  return section;
}

void ConfigCloud::LoadCachedSection(CloudSettings* record) {
  if (!record || record->loaded)
    return;
  // Text that is empty or not JSON leaves the record at the defaults given in the class.
  std::string text = util::ReadTextFile(CachePath());
  if (!text.empty())
    ParseSettings(text, record);
}

bool ConfigCloud::ParseSettings(const std::string& text, CloudSettings* r) {
  Json::Value root;
  if (!util::ParseJson(text, &root))
    return false;
  // Set before the shape is checked: [] and {} are valid JSON, so they count as loaded and return
  // true although no switch is touched.
  r->settings_text = text;
  r->loaded = true;
  if (!root.isObject())
    return true;
  const Json::Value* data = Section(root, "data");
  const Json::Value* settings = data ? Section(*data, "settings") : nullptr;
  if (!settings)
    return true;
  const Json::Value& s = *settings;

  if (const Json::Value* o = Section(s, "skein_config"))
    r->skein_config_enable = AtLeastOne(*o, "enable");
  // With {"use_report": {"enable": 1}} the switch turns on, but both intervals become 0 instead of
  // staying at 10 and 60, because the section is present and the members are not.
  if (const Json::Value* o = Section(s, "use_report")) {
    r->use_report_enable = AtLeastOne(*o, "enable");
    r->use_report_sampling_interval = IntOf(*o, "sampling_interval");
    r->use_report_report_interval = IntOf(*o, "report_interval");
  }
  if (const Json::Value* o = Section(s, "starttime_report"))
    r->starttime_report_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "renderer_process_manager"))
    r->renderer_command_line_enable = AtLeastOne(*o, "command_line_enable");
  if (const Json::Value* o = Section(s, "util_process_manager"))
    r->util_command_line_enable = AtLeastOne(*o, "command_line_enable");
  if (const Json::Value* o = Section(s, "net_sample_rate")) {
    r->net_sample_rate = IntOf(*o, "sample_rate");
    r->enable_skein = NotZero(*o, "enable_skein");
    r->enable_cef = NotZero(*o, "enable_cef");
  }
  if (const Json::Value* o = Section(s, "https_info"))
    r->enable_check_cert = NotZero(*o, "enable_check_cert");
  if (const Json::Value* o = Section(s, "cloud_control")) {
    r->cloud_control_enable = AtLeastOne(*o, "enable");
    r->cloud_control_request_interval = IntOf(*o, "request_interval");
  }
  if (const Json::Value* o = Section(s, "http_server_config"))
    r->http_server_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "util_process_sendpv"))
    r->util_process_sendpv_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "separation_process"))
    r->separation_process_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "gpu_blacklist"))
    r->gpu_blacklist = util::JsonString(*o, "blacklist");
  if (const Json::Value* o = Section(s, "gesture_config_info")) {
    r->gesture_detect_time = IntOf(*o, "gesture_detect_time");
    // Unlike the other switches, this one keeps its default of true when the member is missing. A
    // member that is present but a JSON boolean still reads as 0 and turns gestures off.
    if (o->isMember("enable_gesture"))
      r->enable_gesture = NotZero(*o, "enable_gesture");
  }
  if (const Json::Value* o = Section(s, "mainpage_load_progress")) {
    const Json::Value* p = o->find("progress", "progress" + 8);
    if (p && p->isNumeric() && !p->isBool()) {
      double value = p->asDouble();
      // Only a fraction strictly between 0 and 1 is taken: 0.8 replaces the default, while 0, 1
      // and 80 leave it at 0.999.
      if (value > 0 && value < 1)
        r->mainpage_load_progress = value;
    }
  }
  // A debug build points at its own pages; the cloud's gray domain must not move it.
  if (!util::IsDebug()) {
    if (const Json::Value* o = Section(s, "network_gray_config")) {
      r->network_gray_enable = AtLeastOne(*o, "enable");
      r->network_gray_domain = util::JsonString(*o, "domain");
    }
  }
  if (const Json::Value* o = Section(s, "curl_thread_config"))
    r->curl_thread_num = IntOf(*o, "thread_num");
  if (const Json::Value* o = Section(s, "local_log_config")) {
    r->local_log_enable = AtLeastOne(*o, "enable");
    r->local_log_clear_time = IntOf(*o, "clear_time");
  }
  if (const Json::Value* o = Section(s, "render_type"))
    r->render_type = IntOf(*o, "type");
  if (const Json::Value* o = Section(s, "hook_func")) {
    r->hook_func_enable = AtLeastOne(*o, "enable");
    r->hook_list = util::JsonString(*o, "hook_list");
  }
  if (const Json::Value* o = Section(s, "terminate_unnormal_exe"))
    r->terminate_unnormal_exe_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "sync_send_pv"))
    r->sync_send_pv_enable = AtLeastOne(*o, "enable");
  // This switch and the GPU watchdog below start as true: without their section they stay on, and
  // an empty section {} turns them off.
  if (const Json::Value* o = Section(s, "update_online_log"))
    r->update_online_log_enable = AtLeastOne(*o, "enable");
  if (const Json::Value* o = Section(s, "gpu_watch_dog"))
    r->gpu_watch_dog_enable = AtLeastOne(*o, "enable");
  return true;
}

// |extra_query| lands between the aid and "&channel", so it must start with "&" and be escaped
// already. The version loses its dots: "1.2.30" is sent as version_code=1230.
std::string ConfigCloud::BuildSettingsUrl(const std::string& extra_query) {
  std::string host = util::GetCloudSettingHost();
  if (host.empty())
    return std::string();
  std::string version_code;
  for (char c : util::GetConfigVersion()) {
    if (c != '.')
      version_code += c;
  }
  return host + "/service/settings/v3/" + "?aid=" + util::GetUpdateAid() + extra_query +
         "&channel=" + "local_test" + "&device_platform=pc" + "&version_code=" + version_code +
         "&region=" + "&language";
}

// The callback is stored in the section record, not in the request, so a second request for the
// same key replaces the callback of one still running. An unknown key returns here without a
// request or a callback.
void ConfigCloud::RequestSettings(const std::string& extra_query,
                                  const std::string& key,
                                  std::function<void(bool)> callback) {
  std::shared_ptr<CloudSection> section = AddSection(key);
  if (!section)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    section->callback = std::move(callback);
  }
  std::string url = BuildSettingsUrl(extra_query);
  // The lambda holds the section by shared_ptr, so the record lives as long as the request, but it
  // reaches this object only through the weak pointer.
  std::weak_ptr<ConfigCloud*> alive = alive_;
  bool common = key == kCommonKey;
  util::GetUrlRequester()->Get(url, util::UrlHeaders(),
                               [alive, section, common](int32_t error, const std::string& body) {
                                 std::shared_ptr<ConfigCloud*> self = alive.lock();
                                 if (!self)
                                   return;
                                 if (common)
                                   (*self)->OnCommonCompletion(section, error, body);
                                 else
                                   (*self)->OnOrreryCompletion(section, error, body);
                               });
}

void ConfigCloud::OnCommonCompletion(std::shared_ptr<CloudSection> section,
                                     int32_t error,
                                     const std::string& body) {
  if (!section)
    return;
  if (error != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears only the flag. This is the same record as common_, so its values stay in use, and
    // AddSection does not read the cache again for an existing entry.
    section->loaded = false;
    util::DebugPrint("request error:%d msg:%s", error, body.c_str());
    return;
  }
  Json::Value root;
  if (!util::ParseJson(body, &root)) {
    util::DebugPrint("parse cloud json error.:%s", body.c_str());
    return;
  }
  if (!root.isObject()) {
    util::DebugPrint("cloud config dict is null");
    return;
  }
  std::string message = util::JsonString(root, "message");
  if (message == "error") {
    util::DebugPrint("cloud config msg error:%s", message.c_str());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept as text and not parsed into common_, because the getters read that record without the
    // lock. Every rejected reply returns earlier, so a good reply from before survives a later
    // failure.
    reply_text_ = body;
  }
  // The event text is cut at util::kMaxEventText; the body is saved whole at shut-down.
  util::SCString("ConfigCloud::OnCommonCompletion", body);
}

// "data" has to be a string that itself holds JSON: {"code": 0, "data": "{\"a\": 1}"} stores the
// text {"a": 1}. A missing "code" counts as 0, which is success. On any failure the earlier text
// stays.
void ConfigCloud::OnOrreryCompletion(std::shared_ptr<CloudSection> section,
                                     int32_t error,
                                     const std::string& body) {
  if (!section)
    return;
  bool ok = false;
  std::string result;
  Json::Value root;
  if (error != 0) {
    util::DebugPrint("request error:%d msg:%s", error, body.c_str());
  } else if (!util::ParseJson(body, &root)) {
    util::DebugPrint("parse cloud json error.:%s", body.c_str());
  } else if (!root.isObject()) {
    util::DebugPrint("cloud config dict is null");
  } else if (util::JsonInt(root, "code", 0) != 0) {
    util::DebugPrint("cloud config error:%d msg:%s", util::JsonInt(root, "code", 0),
                     util::JsonString(root, "message").c_str());
  } else {
    std::string data = util::JsonString(root, "data");
    Json::Value parsed;
    if (!util::ParseJson(data, &parsed)) {
      util::DebugPrint("parse cloud json error.:%s", data.c_str());
    } else {
      ok = true;
      result = data;
    }
  }
  std::function<void(bool)> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The cast holds because RequestSettings sends only keys other than kCommonKey here, and the
    // only other record AddSection makes is an OrrerySettings. A new section type needs its own
    // route.
    auto* orrery = static_cast<OrrerySettings*>(section.get());
    if (ok) {
      orrery->text = result;
      orrery->loaded = true;
      // Copied on success, so the callback stays stored for a further completion; on failure it is
      // moved out and has to be given again with a new request.
      callback = section->callback;
    } else {
      if (error != 0)
        section->loaded = false;
      callback = std::move(section->callback);
      // A moved-from std::function has an unspecified state, so it is emptied explicitly.
      section->callback = nullptr;
    }
  }
  // Runs after the lock is released, so the callback may call GetOrreryText or RequestSettings
  // without a deadlock.
  if (callback)
    callback(ok);
}

void ConfigCloud::SaveCache() {
  // Takes a copy under the lock, so the file is written without holding it. With no good reply in
  // this run the existing cache file stays as it is.
  std::string text = GetReplyText();
  if (text.empty())
    return;
  if (!util::WriteFile(CachePath(), text))
    LogWithLevel(2, "ConfigCloud::SaveCache write failed");
}

std::string ConfigCloud::GetReplyText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reply_text_;
}

std::string ConfigCloud::GetOrreryText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The orrery entry appears with its first request; until then the answer is empty.
  auto it = sections_.find(kOrreryKey);
  if (it == sections_.end() || !it->second)
    return std::string();
  return static_cast<OrrerySettings*>(it->second.get())->text;
}
