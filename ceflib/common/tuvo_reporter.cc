/*
 * Turns each event into a finished JSON body on the caller's thread and posts it from a loop, so
 * callers do not wait for the network. Init fills one process-wide state; Report copies the URL
 * and body out of it under a lock, then obtains the loop and queues a task that owns those copies.
 * Closing takes the loop away, and a later Init or Report makes a new one once the close status is
 * cleared. Delivery is best effort: an event is dropped while closing, when the queue is full or
 * when no curl handle can be made.
 */
#include "ceflib/common/tuvo_reporter.h"

#include <curl/curl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "base/girder/event_loop.h"
#include "base/girder/http_client.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"

namespace {

// Holds the identity values and the sending machinery. The field lock and loop_mutex are taken one
// after the other, never nested, so stopping the loop does not wait for a body being built.
struct TuvoState {
  TuvoState() {
    util::AddCloseStopper([this] { StopLoop(); });
  }
  // At unload a transfer in flight is aborted before the loop is joined.
  ~TuvoState() {
    girder::AbortTransfers();
    StopLoop();
  }

  // Returns the running loop, or creates one unless the process is closing; null means that the
  // event cannot be sent. The caller gets a shared reference, so the loop stays alive through its
  // Post even if StopLoop runs at the same moment.
  std::shared_ptr<girder::EventLoop> EnsureLoop() {
    std::lock_guard<std::mutex> lock(loop_mutex);
    if (!loop && !util::GetCloseStatus()) {
      loop = std::make_shared<girder::EventLoop>("tuvo_event_loop", 1);
      pending = 0;
    }
    return loop;
  }
  // Only the pointer swap happens under the lock. The loop is released after it, because its
  // destruction can wait for a running task, and other threads calling EnsureLoop must not be held
  // up by that.
  void StopLoop() {
    std::shared_ptr<girder::EventLoop> old;
    {
      std::lock_guard<std::mutex> lock(loop_mutex);
      old.swap(loop);
    }
    old.reset();
    pending = 0;
  }

  // One lock around Init and Report: both read and write the fields below.
  std::mutex mutex;
  std::string host = TuvoReporter::kDefaultHost;
  int64_t device_id = 0;
  std::string user_id;
  int32_t user_type = 0;
  std::string user_unique_id;
  bool user_is_auth = false;
  bool user_is_login = false;
  int32_t app_id = 0;
  int64_t app_install_id = 0;
  // Init sets only app_version, os_name and os_version of these; the rest stay empty and are still
  // written to the body as "".
  std::string app_package, app_channel, app_version, os_name, os_version, device_model, ab_client,
      ab_version, traffic_type, utm_source, utm_medium, utm_campaign, custom, client_ip;
  std::string session_id;

  girder::HttpClient client;  // used only on the loop
  // Events queued but not yet started: Report adds one, and the task takes it off as it begins. It
  // is atomic because those run on different threads.
  std::atomic<size_t> pending{0};
  std::mutex loop_mutex;
  std::shared_ptr<girder::EventLoop> loop;
};

// The state is built on the first call, which C++ makes thread-safe for a local static, and its
// constructor registers the close stopper at that moment.
TuvoState& State() {
  static TuvoState state;
  return state;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length along, so a value with a NUL inside is written whole rather than cut at it.
void Str(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// The caller must hold s.mutex. The writer puts members out in the order of these calls, so moving
// a line changes the bytes on the wire.
std::string BuildBodyLocked(const TuvoState& s,
                            const std::string& name,
                            const std::string& params,
                            int64_t time_seconds) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("user");
  w.StartObject();
  w.Key("device_id");
  w.Int64(s.device_id);
  Str(w, "user_id", s.user_id);
  w.Key("user_type");
  w.Int(s.user_type);
  Str(w, "user_unique_id", s.user_unique_id);
  w.Key("user_is_auth");
  w.Bool(s.user_is_auth);
  w.Key("user_is_login");
  w.Bool(s.user_is_login);
  w.EndObject();
  w.Key("header");
  w.StartObject();
  w.Key("app_id");
  w.Int(s.app_id);
  w.Key("app_install_id");
  w.Int64(s.app_install_id);
  Str(w, "app_package", s.app_package);
  Str(w, "app_channel", s.app_channel);
  Str(w, "app_version", s.app_version);
  Str(w, "os_name", s.os_name);
  Str(w, "os_version", s.os_version);
  Str(w, "device_model", s.device_model);
  Str(w, "ab_client", s.ab_client);
  Str(w, "ab_version", s.ab_version);
  Str(w, "traffic_type", s.traffic_type);
  Str(w, "utm_source", s.utm_source);
  Str(w, "utm_medium", s.utm_medium);
  Str(w, "utm_campaign", s.utm_campaign);
  Str(w, "custom", s.custom);
  Str(w, "client_ip", s.client_ip);
  w.EndObject();
  w.Key("events");
  w.StartArray();
  w.StartObject();
  Str(w, "event", name);
  // Written as a string whatever it contains, so {"k":1} goes out with escaped quotes and text
  // that is not JSON cannot break the body.
  Str(w, "params", params);
  w.Key("time");
  w.Int64(time_seconds);
  Str(w, "session_id", s.session_id);
  w.EndObject();
  w.EndArray();
  w.Key("verbose");
  w.Int(1);
  Str(w, "caller", "p.s.m");
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

void TuvoReporter::Init(int64_t device_id,
                        int32_t app_id,
                        int64_t install_id,
                        const std::string& app_version,
                        const std::string& session_id,
                        const std::string& host,
                        const std::string& user_unique_id,
                        const std::string& user_id) {
  TuvoState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.user_unique_id = user_unique_id;
    s.user_id = user_id;
    s.device_id = device_id;
    s.app_id = app_id;
    s.app_install_id = install_id;
    s.app_version = app_version;
    s.os_name = "windows_desktop";  // the literal the collector expects
    s.os_version = util::GetSystemVersion();
    s.session_id = session_id;
    if (!host.empty())
      s.host = host;
  }
  // Called after the field lock is released. While closing it creates nothing, but the values
  // above are kept for events reported later.
  s.EnsureLoop();
}

std::string TuvoReporter::BuildBody(const std::string& name,
                                    const std::string& params,
                                    int64_t time_seconds) {
  TuvoState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return BuildBodyLocked(s, name, params, time_seconds);
}

std::string TuvoReporter::Url() {
  TuvoState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.host + kPath;
}

void TuvoReporter::Report(const std::string& name, const std::string& params) {
  TuvoState& s = State();
  std::string url;
  std::string body;
  {
    // The URL and the body are taken under one lock, so a concurrent Init cannot pair the old host
    // with the new identity.
    std::lock_guard<std::mutex> lock(s.mutex);
    // Milliseconds are cut to whole seconds: 1700000000999 becomes 1700000000. The time is that of
    // the Report call, not of the later send.
    const int64_t now = static_cast<int64_t>(util::NowMs() / 1000);
    url = s.host + kPath;
    body = BuildBodyLocked(s, name, params, now);
  }
  auto loop = s.EnsureLoop();
  if (!loop)
    return;
  // fetch_add returns the count before the addition: with 999 waiting the event is accepted as
  // number 1000, with 1000 waiting the addition is undone and the event dropped.
  if (s.pending.fetch_add(1) >= kMaxPending) {
    --s.pending;
    return;
  }
  loop->Post(
      [url = std::move(url), body = std::move(body)] {
        TuvoState& st = State();
        if (st.pending > 0)
          --st.pending;
        // Closing may have begun after the event was queued, so the status is checked again before
        // a transfer starts.
        if (util::GetCloseStatus())
          return;
        // PostJson needs a place for the answer, but nothing reads it, and a failed send is not
        // repeated.
        std::string response;
        CURL* handle = curl_easy_init();  // released by PostJson
        if (handle)
          st.client.PostJson(url, body, response, handle);
      },
      girder::EventLoop::kStrand);
}
