#include "ceflib/common/sc_reporter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/girder/event_loop.h"
#include "base/girder/http_client.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"

namespace {

constexpr char kCollectorPath[] =
    "/log/sentry/v2/api/vesper/main/?ev_type=custom&cm_type=count&hostname=localhost"
    "&protocol=http&url=&pid=browser";
constexpr int kBackoffMs[] = {100, 200, 400};

struct ScState {
  ScState() {
    util::AddCloseStopper([this] {
      WakeBackOff();
      StopLoop();
    });
  }
  // At unload: the loop is stopped and joined before the client it uses goes away; a
  // back-off in progress is cut short.
  ~ScState() {
    stopping = true;
    WakeBackOff();
    girder::AbortTransfers();
    StopLoop();
  }

  // Ends a back-off in progress once |stopping| or the close status is set (both are set
  // before this is called, so a back-off that has not begun its wait sees them).
  void WakeBackOff() {
    { std::lock_guard<std::mutex> lock(backoff_mutex); }
    backoff_wake.notify_all();
  }

  std::shared_ptr<girder::EventLoop> EnsureLoop(const std::string& name) {
    std::lock_guard<std::mutex> lock(loop_mutex);
    if (!loop && !util::GetCloseStatus()) {
      loop = std::make_shared<girder::EventLoop>(name, 1);
      pending = 0;
    }
    return loop;
  }
  std::shared_ptr<girder::EventLoop> CurrentLoop() {
    std::lock_guard<std::mutex> lock(loop_mutex);
    return loop;
  }
  void StopLoop() {
    std::shared_ptr<girder::EventLoop> old;
    {
      std::lock_guard<std::mutex> lock(loop_mutex);
      old.swap(loop);
    }
    old.reset();  // stops and joins unless someone else still holds it
    pending = 0;
  }

  std::mutex values_mutex;  // host .. pid: written by Init, read on the loop
  std::string host;
  std::string bid;
  std::string user_agent;
  std::string version;
  std::string device_id;
  std::string pid;

  // Touched only on the loop.
  std::string uid;
  uint64_t log_counter = 0;
  girder::HttpClient client;

  std::atomic<size_t> pending{0};
  std::atomic<bool> stopping{false};
  std::mutex backoff_mutex;
  std::condition_variable backoff_wake;
  std::mutex loop_mutex;
  std::shared_ptr<girder::EventLoop> loop;
};

ScState& State() {
  static ScState state;
  return state;
}

std::string ThreadIdText() {
  return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

// Waits between tries in one sleep (a collector that is down for minutes costs three
// wake-ups per event, not one every few milliseconds); false when the host closes or the
// library unloads meanwhile, which ends the wait at once.
bool BackOff(int ms) {
  ScState& s = State();
  auto ending = [&s] { return s.stopping.load() || util::GetCloseStatus(); };
  std::unique_lock<std::mutex> lock(s.backoff_mutex);
  return !s.backoff_wake.wait_for(lock, std::chrono::milliseconds(ms), ending);
}

// The event name travels as built, except that a blank becomes %20: libcurl refuses a URL
// that holds one.
std::string NameForUrl(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

}  // namespace

bool SCReporter::Init(const std::string& host,
                      const std::string& bid,
                      const std::string& user_agent,
                      const std::string& version,
                      const std::string& device_id) {
  ScState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.values_mutex);
    s.host = host;
    s.bid = bid;
    s.user_agent = user_agent;
    s.version = version;
    s.device_id = device_id;
    s.pid = std::to_string(static_cast<long>(getpid()));
  }
  s.EnsureLoop("sc_loop");
  return true;
}

void SCReporter::SetUID(const std::string& uid) {
  auto loop = State().EnsureLoop("sc_loop");
  if (!loop)
    return;
  loop->Post([uid] { State().uid = uid; }, girder::EventLoop::kStrand);
}

void SCReporter::Report(const std::string& name, const std::string& text) {
  ScState& s = State();
  auto loop = s.CurrentLoop();
  if (!loop)
    return;
  if (s.pending.fetch_add(1) >= kMaxPending) {
    --s.pending;
    return;
  }
  Task task{name, text, ThreadIdText()};
  // Queued behind whatever the loop is doing, never run on the caller's thread.
  loop->Post(
      [task] {
        Send(task);
        if (State().pending > 0)
          --State().pending;
      },
      girder::EventLoop::kStrand);
}

void SCReporter::ReportKeyValues(const std::string& /*name*/,
                                 const std::map<std::string, std::string>& /*values*/) {}

std::shared_ptr<girder::EventLoop> SCReporter::SharedLoop(const std::string& name) {
  return State().EnsureLoop(name);
}

std::string SCReporter::BuildUrl(const Task& task, uint64_t log_id, const std::string& uid) {
  ScState& s = State();
  std::lock_guard<std::mutex> lock(s.values_mutex);
  const std::string web_id = util::GetMachineGuidOrMac();
  std::map<std::string, std::string> context = {{"did", s.device_id},
                                                {"logid", std::to_string(log_id)},
                                                {"pid", s.pid},
                                                {"tid", task.thread_id}};
  if (!uid.empty())
    context["uid"] = uid;
  std::string url = s.host;
  url += kCollectorPath;
  url += "&cm_name=" + NameForUrl(task.name);
  url += "&cm_tag=" + s.client.UrlEncode(task.text);
  url += "&vesper_web_id=" + web_id;
  // The user id comes from a page: encoded, it stays one query value, and a blank in it
  // cannot make libcurl refuse every URL from now on.
  url += "&vesper_session_id=" + (uid.empty() ? web_id : s.client.UrlEncode(uid));
  url += "&bid=" + s.bid;
  url += "&version=" + s.version;
  url += "&context=" + s.client.UrlEncode(util::MapToJson(context) + "\n");
  return url;
}

namespace {
std::atomic<bool> g_suppressed{false};
}  // namespace

void SCReporter::SetSuppressed(bool suppressed) {
  g_suppressed = suppressed;
}

bool SCReporter::IsSuppressed() {
  return g_suppressed;
}

void SCReporter::Send(const Task& task) {
  if (util::GetCloseStatus() || g_suppressed)
    return;
  ScState& s = State();
  const std::string url = BuildUrl(task, s.log_counter, s.uid);
  ++s.log_counter;
  girder::HeaderMap headers;
  {
    std::lock_guard<std::mutex> lock(s.values_mutex);
    headers["User-Agent"] = s.user_agent;
  }
  for (int attempt = 0; attempt < kMaxTries; ++attempt) {
    if (attempt > 0 && !BackOff(kBackoffMs[attempt - 1]))
      return;  // closing: the rest of the tries are dropped
    std::string response;
    if (s.client.GetKeepAlive(url, headers, response, kTimeoutSeconds) == 0)
      return;
  }
}
