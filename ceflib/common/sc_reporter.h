// SCReporter: sends custom events (a name and a short text) to the monitoring collector,
// one keep-alive GET per event, from the worker loop "sc_loop" so callers never wait on the
// network. Back end of util::SC and the other event helpers. The network monitor posts its
// batches to the same loop (SharedLoop).
//
// Wire format: {host}/log/sentry/v2/api/vesper/main/?ev_type=custom&cm_type=count
//   &hostname=localhost&protocol=http&url=&pid=browser&cm_name=N&cm_tag=enc(T)
//   &vesper_web_id=G&vesper_session_id=(uid|G)&bid=B&version=V&context=enc(J "\n")
// with J = {"did","logid","pid","tid"[,"uid"]} (keys sorted, string values) and the
// header User-Agent. A blank in N is sent as %20 (libcurl refuses a URL holding one).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace girder {
class EventLoop;
}

class SCReporter {
 public:
  static constexpr int kMaxTries = 4;
  static constexpr long kTimeoutSeconds = 10;
  // Events waiting on the loop beyond this are dropped.
  static constexpr size_t kMaxPending = 1000;

  struct Task {
    std::string name;
    std::string text;
    std::string thread_id;
  };

  // Stores the collector host, business id, user agent, version and device id text and
  // this process's id; creates the loop when there is none. Returns true.
  static bool Init(const std::string& host,
                   const std::string& bid,
                   const std::string& user_agent,
                   const std::string& version,
                   const std::string& device_id);
  // Stores the user id through the loop's strand, in order with the events.
  static void SetUID(const std::string& uid);
  // Queues one event; dropped when the loop does not exist or too many are waiting.
  static void Report(const std::string& name, const std::string& text);
  // Accepts the values and sends nothing.
  static void ReportKeyValues(const std::string& name,
                              const std::map<std::string, std::string>& values);

  // While set, events are still queued but none is sent (a process that is shutting down
  // only logs its last events). Starts clear.
  static void SetSuppressed(bool suppressed);
  static bool IsSuppressed();

  // The loop shared with the network monitor, created under the given name when missing.
  // Null once the close status is set.
  static std::shared_ptr<girder::EventLoop> SharedLoop(const std::string& name);

  // The URL of one event with the given log id and user id (exposed for tests).
  static std::string BuildUrl(const Task& task, uint64_t log_id, const std::string& uid);

 private:
  static void Send(const Task& task);
};
