// NetApiMonitor: reports the outcome and timing of network requests and page loads to the
// monitoring collector as "api_all" batches. Two feeds: the request layer's per-request JSON
// records and the browser's page loads. Failures are always reported; successes are sampled
// by the cloud setting net_sample_rate. Sends run one at a time on the loop shared with the
// custom-event reporter (SCReporter::SharedLoop), so feeding the monitor never waits on the
// network; once the close status is set nothing more is sent.
//
// The collector is config.json "net_monitor_host": a host name (sent over https) or a full
// origin with its scheme; without it nothing is sent. Body (compact, members in this order):
//   {"data":[{"aid","app_version","client_type":"cronet","startTime","endtime","timestamp",
//     "error_desc":"(null)","host","session_id","log_id","log_type",
//     "net_consume_type":"api_all","net_log_type":"api_all_v2","network_type":4,
//     "connetType":"WIFI","status","request_log","uri"}],
//    "header":{"device_id","aid","os"}}
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class NetApiMonitor {
 public:
  // The process-wide monitor, created on first use and kept until the process ends.
  static NetApiMonitor* GetInstance();

  NetApiMonitor();

  void Init(const std::string& aid,
            const std::string& app_version,
            const std::string& session_id,
            const std::string& device_id,
            const std::string& header_aid,
            const std::string& os,
            int32_t log_id,
            int32_t sample_rate,
            bool request_feed_enabled,
            bool page_load_feed_enabled);

  // One finished request's record (JSON text); ignored while the request feed is off.
  void AddRequest(const std::string& text);
  // A page load's HTTP status (or 1000 + |error| after a load error) and its URL.
  void AddPageLoad(int32_t code, const std::string& url);

  // "https://<host>/monitor/collect/" (or the configured origin + "/monitor/collect/");
  // empty without a configured collector.
  static std::string CollectorUrl();
  // Waits until the batches posted so far have been sent (tests, orderly exit).
  static void WaitForSends();

 private:
  // Builds the body from the record; the lock is held.
  std::string BuildBodyLocked(const std::string& request_log) const;
  // Whether this success is reported: |counter| walks 0..99, and the first sample-rate
  // positions of each hundred are reported.
  bool SampleLocked(int32_t* counter);
  void Post(std::string body);

  mutable std::mutex mutex_;  // from the first change of the record to the body's end
  std::string collector_url_;
  std::string aid_;
  std::string app_version_;
  std::string session_id_;
  std::string device_id_;
  std::string header_aid_;
  std::string os_ = "windows";
  int32_t log_id_ = 0;
  int32_t sample_rate_ = 100;
  bool request_feed_ = false;
  bool page_load_feed_ = false;
  int64_t start_time_ = 0;
  int64_t end_time_ = 1;
  int64_t timestamp_ = 1;
  std::string host_;
  std::string uri_;
  std::string log_type_ = "api_all";
  int32_t status_ = 200;
  int32_t request_counter_ = 0;
  int32_t page_counter_ = 0;
};

namespace util {

// Sets the process-wide monitor up from the configuration and the cloud settings, once.
void StartNetMonitor();
bool IsNetMonitorStarted();
// The request layer's feed.
void NetMonitorAddRequest(const std::string& text);
// The browser's feed; "about:blank" is ignored (and does not start the monitor).
void NetMonitorAddPageLoad(int32_t code, const std::string& url);

}  // namespace util
