/*
 * Keeps one record of the latest network result and posts it as JSON to the collector. The util
 * functions start the monitor on first use and pass each event to AddRequest or AddPageLoad, which
 * update the record and build the body under mutex_, then call Post after releasing it. Post
 * queues the send on a shared loop and counts it in Pending, which WaitForSends watches. The
 * record lives on between events and both feeds write to it, so a field that an event does not
 * supply keeps its earlier value.
 */
#include "ceflib/common/net_api_monitor.h"

#include <curl/curl.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>

#include "base/common/json_escape.h"
#include "base/girder/event_loop.h"
#include "base/girder/http_client.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/text_time.h"

namespace {

constexpr char kCollectorPath[] = "/monitor/collect/";

// Batches handed to the shared reporter loop and not yet finished.
struct Pending {
  // Guards |count|; |idle| is notified after each finished batch.
  std::mutex mutex;
  std::condition_variable idle;
  int count = 0;
};
Pending& Sends() {
  // Not freed, because tasks on the loop hold a reference to it and may finish late in the
  // process's life.
  static Pending* pending = new Pending();
  return *pending;
}

// Seconds (a JSON number) to whole milliseconds; false for what is not a finite number in
// range, so the field keeps its value.
bool SecondsToMs(const Json::Value& object, const char* key, int64_t* out) {
  const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
  if (!v || !v->isNumeric() || v->isBool())
    return false;
  // The cast below drops the fraction: 12.3456 s becomes 12345.6 and is stored as 12345.
  double ms = v->asDouble() * 1000.0;
  // An int64_t ends near 9.22e18, and converting a double beyond it is undefined, so the limit
  // sits just below.
  if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
    return false;
  *out = static_cast<int64_t>(ms);
  return true;
}

// Compact JSON object text with members in the order they are added.
class ObjectText {
 public:
  ObjectText& Str(const char* key, const std::string& value) {
    Key(key);
    plat::AppendJsonString(out_, value);
    return *this;
  }
  ObjectText& Num(const char* key, int64_t value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
  }
  // |json| goes in unescaped and unchecked, so it must already be valid JSON. This is how nested
  // arrays and objects are added.
  ObjectText& Raw(const char* key, const std::string& json) {
    Key(key);
    out_ += json;
    return *this;
  }
  std::string Close() { return out_ + "}"; }

 private:
  void Key(const char* key) {
    // The text starts as "{", so a length above 1 means a member is already there and a comma is
    // due.
    out_ += out_.size() > 1 ? "," : "";
    plat::AppendJsonString(out_, key);
    out_ += ':';
  }
  std::string out_ = "{";
};

}  // namespace

NetApiMonitor* NetApiMonitor::GetInstance() {
  static NetApiMonitor* monitor = new NetApiMonitor();  // fed from every thread until exit
  return monitor;
}

// The URL is read once here and not changed afterwards, which lets Post use it without the lock.
NetApiMonitor::NetApiMonitor() : collector_url_(CollectorUrl()) {}

std::string NetApiMonitor::CollectorUrl() {
  std::string host = util::GetConfigString("net_monitor_host");
  if (host.empty())
    return std::string();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (host.rfind("https://", 0) != 0 && host.rfind("http://", 0) != 0)
    host = "https://" + host;
  return host + kCollectorPath;
}

void NetApiMonitor::Init(const std::string& aid,
                         const std::string& app_version,
                         const std::string& session_id,
                         const std::string& device_id,
                         const std::string& header_aid,
                         const std::string& os,
                         int32_t log_id,
                         int32_t sample_rate,
                         bool request_feed_enabled,
                         bool page_load_feed_enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  aid_ = aid;
  app_version_ = app_version;
  session_id_ = session_id;
  device_id_ = device_id;
  header_aid_ = header_aid;
  os_ = os;
  log_id_ = log_id;
  // Clamped to 0..100, the range SampleLocked counts in: 150 becomes 100, which reports every
  // success, and -5 becomes 0, which reports none.
  sample_rate_ = sample_rate < 0 ? 0 : (sample_rate > 100 ? 100 : sample_rate);
  request_feed_ = request_feed_enabled;
  page_load_feed_ = page_load_feed_enabled;
}

// The caller holds mutex_. At rate 30, counter values 0 to 29 are reported and 30 to 99 skipped,
// then the count wraps to 0. Each feed has its own counter, so a busy one does not use up the
// other's share.
bool NetApiMonitor::SampleLocked(int32_t* counter) {
  if (*counter < 0 || *counter > 99)
    *counter = 0;
  bool report = *counter < sample_rate_;
  *counter = (*counter + 1) % 100;
  return report;
}

void NetApiMonitor::AddRequest(const std::string& text) {
  std::string body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request_feed_)
      return;
    Json::Value root;
    // Text that does not parse leaves the record unchanged, yet it can still be reported, with the
    // raw text as request_log.
    if (util::ParseJsonObject(text, &root)) {
      const Json::Value& base = root["base"];
      // JsonCpp allows lookup by name only on objects and null, so each level is checked before
      // its members are read.
      if (base.isObject()) {
        const Json::Value& origin = base["origin_url"];
        if (origin.isString())
          host_ = origin.asString();
        const Json::Value& redirect = base["redirect_info"];
        if (redirect.isObject()) {
          if (redirect["url"].isString())
            uri_ = redirect["url"].asString();
        } else {
          uri_ = host_;
        }
        const Json::Value& status = base["status"];
        // Text statuses are reduced to two codes: "SUCCESS" is 200 and any other string 400. The
        // sampling test below relies on 200 meaning success.
        if (status.isString())
          status_ = status.asString() == "SUCCESS" ? 200 : 400;
        log_type_ = "api_all";
      }
      const Json::Value& timing = root["timing"];
      // The conditional yields a temporary, which the const reference keeps alive to the end of
      // the block.
      const Json::Value& request = timing.isObject() ? timing["request"] : Json::Value();
      if (request.isObject()) {
        SecondsToMs(request, "request_sent_time", &start_time_);
        if (SecondsToMs(request, "response_recv_time", &end_time_))
          timestamp_ = end_time_;
      }
    }
    // The || stops at a failure, so failures are always reported and do not advance the counter.
    if (status_ != 200 || SampleLocked(&request_counter_))
      body = BuildBodyLocked(text);
  }
  // Posting happens outside mutex_, so other threads can feed the monitor meanwhile. An empty body
  // means the event was sampled out; a built one holds at least its braces.
  if (!body.empty())
    Post(std::move(body));
}

void NetApiMonitor::AddPageLoad(int32_t code, const std::string& url) {
  std::string body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_load_feed_)
      return;
    // A page load brings no start time, so 0 replaces the one left by an earlier event.
    start_time_ = 0;
    // Cut to whole seconds but kept in milliseconds: 12345 becomes 12000.
    end_time_ = static_cast<int64_t>(util::NowMs() / 1000) * 1000;
    timestamp_ = end_time_;
    log_type_ = "api_all";
    status_ = code;
    uri_ = url;
    if (status_ != 200 || SampleLocked(&page_counter_))
      body = BuildBodyLocked(std::string());
  }
  if (!body.empty())
    Post(std::move(body));
}

// |request_log| is embedded as an escaped string, not as a nested object; page loads pass an empty
// one.
std::string NetApiMonitor::BuildBodyLocked(const std::string& request_log) const {
  std::string record = ObjectText()
                           .Str("aid", aid_)
                           .Str("app_version", app_version_)
                           .Str("client_type", "cronet")
                           .Num("startTime", start_time_)
                           .Num("endtime", end_time_)
                           .Num("timestamp", timestamp_)
                           .Str("error_desc", "(null)")
                           .Str("host", host_)
                           .Str("session_id", session_id_)
                           .Num("log_id", log_id_)
                           .Str("log_type", log_type_)
                           .Str("net_consume_type", "api_all")
                           .Str("net_log_type", "api_all_v2")
                           .Num("network_type", 4)
                           .Str("connetType", "WIFI")
                           .Num("status", status_)
                           .Str("request_log", request_log)
                           .Str("uri", uri_)
                           .Close();
  std::string header =
      ObjectText().Str("device_id", device_id_).Str("aid", header_aid_).Str("os", os_).Close();
  return ObjectText().Raw("data", "[" + record + "]").Raw("header", header).Close();
}

void NetApiMonitor::Post(std::string body) {
  if (collector_url_.empty())
    return;
  // The loop shared with the custom-event reporter; none once the client is closing.
  std::shared_ptr<girder::EventLoop> loop = SCReporter::SharedLoop("network_event_loop");
  if (!loop)
    return;
  Pending& pending = Sends();
  {
    // Counted before the task is posted, so the task cannot lower the count first and WaitForSends
    // cannot miss it. The early returns above come before this and leave the count alone.
    std::lock_guard<std::mutex> lock(pending.mutex);
    pending.count++;
  }
  std::string url = collector_url_;
  // The task owns copies of the URL and body and does not touch the monitor or its lock.
  loop->Post(
      [url, body, &pending] {
        // Checked when the task runs, so batches still queued when closing begins are dropped.
        // They are counted down all the same, or WaitForSends would block.
        if (!util::GetCloseStatus()) {
          static girder::HttpClient* client = new girder::HttpClient();
          girder::InitCurlGlobal();
          if (CURL* handle = curl_easy_init()) {
            std::string response;
            client->PostJson(url, body, response, handle);  // releases the handle
          }
        }
        std::lock_guard<std::mutex> lock(pending.mutex);
        pending.count--;
        pending.idle.notify_all();
      },
      girder::EventLoop::kDispatch);
}

void NetApiMonitor::WaitForSends() {
  Pending& pending = Sends();
  std::unique_lock<std::mutex> lock(pending.mutex);
  // Returns at once when nothing is pending; batches posted during the wait prolong it. Do not
  // call it on the loop's own thread, where the awaited tasks run.
  pending.idle.wait(lock, [&pending] { return pending.count == 0; });
}

namespace util {
namespace {
std::once_flag g_start_once;
std::atomic<bool> g_started{false};
}  // namespace

void StartNetMonitor() {
  // Concurrent first callers block here until Init is done, so none of them feeds a monitor whose
  // feeds are still off by default. The cloud settings are read this one time; later changes to
  // them do not reach the monitor.
  std::call_once(g_start_once, [] {
    ConfigCloud* cloud = ConfigCloud::GetInstance();
    NetApiMonitor::GetInstance()->Init(GetUpdateAid(), GetConfigVersion(), GetDiskSerial(),
                                       std::to_string(GetDeviceId()), GetUpdateAid(), "windows", 0,
                                       cloud->GetNetSampleRate(), cloud->GetEnableSkein(),
                                       cloud->GetEnableCef());
    g_started = true;
  });
}

bool IsNetMonitorStarted() {
  return g_started.load();
}

void NetMonitorAddRequest(const std::string& text) {
  StartNetMonitor();
  NetApiMonitor::GetInstance()->AddRequest(text);
}

void NetMonitorAddPageLoad(int32_t code, const std::string& url) {
  if (url == "about:blank")
    return;
  StartNetMonitor();
  NetApiMonitor::GetInstance()->AddPageLoad(code, url);
}

}  // namespace util
