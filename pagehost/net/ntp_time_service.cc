/*
 * Turns one good SNTP answer into an offset that is added to the boot-time clock, so later
 * requests need no network. GetNtpTime decides under mutex_ whether to answer at once, join the
 * running round or start one by posting a Query per server to the loop. The Query calls then
 * compete under the same mutex: the first good one, or the last one when all fail, takes the whole
 * waiting_ list and answers it after unlocking.
 */
#include "pagehost/net/ntp_time_service.h"

#include <time.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "pagehost/net/sntp_client.h"

namespace {

// Asked when neither the page nor the configuration ("ntp_servers") names servers.
const char* const kPublicServers[] = {
    "0.pool.ntp.org",  "1.pool.ntp.org",      "2.pool.ntp.org", "3.pool.ntp.org",
    "time.google.com", "time.cloudflare.com", "ntp.ubuntu.com", "time.nist.gov",
};

// The first kMaxServers distinct names of |servers|, in their order.
std::vector<std::string> DistinctServers(const std::vector<std::string>& servers) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  size_t ignored = 0;
  for (const std::string& server : servers) {
    // Repeats are dropped before the limit is applied, so they neither use up a place nor count as
    // ignored: 18 distinct names plus 5 repeats log 2 ignored servers.
    if (!seen.insert(server).second)
      continue;
    if (distinct.size() < NtpTimeService::kMaxServers)
      distinct.push_back(server);
    else
      ++ignored;
  }
  if (ignored > 0)
    plat::DebugOutput("ntp: " + std::to_string(ignored) + " servers beyond the first " +
                      std::to_string(NtpTimeService::kMaxServers) + " ignored");
  return distinct;
}

}  // namespace

int64_t GetSysBootTimeMs() {
  // This clock goes on counting while the machine is suspended and is not moved when the system
  // time is set, so an offset taken against it stays valid through both.
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

NtpTimeService& NtpTimeService::Instance() {
  static NtpTimeService* service = new NtpTimeService();  // lives until exit, never destroyed
  return *service;
}

NtpTimeService::NtpTimeService(uint16_t port, int32_t max_timeout_ms)
    : port_(port), max_timeout_ms_(max_timeout_ms) {}

NtpTimeService::~NtpTimeService() {
  loop_.reset();  // joins the workers before the fields they use go
}

void NtpTimeService::SetDefaultServers(const std::vector<std::string>& servers) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_servers_ = servers;
}

int32_t NtpTimeService::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

int64_t NtpTimeService::GetNtpTime(const std::vector<std::string>& servers,
                                   int32_t timeout_ms,
                                   int32_t max_delay_ms,
                                   const std::shared_ptr<TimeServiceCallback>& receiver) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing leaves state 1, so from here on the arguments have no effect and the receiver is not
  // called; the return value is the answer.
  if (state_ == 1)
    return GetSysBootTimeMs() + offset_;
  // A receiver that asks twice in one round is listed once and so answered once. A null receiver
  // may still start a round but is told nothing.
  const auto join = [this, &receiver] {
    if (receiver && std::find(waiting_.begin(), waiting_.end(), receiver) == waiting_.end())
      waiting_.push_back(receiver);
  };
  if (state_ == 0) {
    join();
    return 0;
  }
  std::vector<std::string> list = servers;
  if (list.empty())
    list = default_servers_;
  if (list.empty())
    list = util::GetNtpServers();
  if (list.empty())
    list.assign(std::begin(kPublicServers), std::end(kPublicServers));
  list = DistinctServers(list);
  // Only the upper end is bounded here. A time-out of zero or less reaches sntp::Query, which
  // rejects it, so every server of the round fails.
  timeout_ms = std::min(timeout_ms, max_timeout_ms_);
  // Done before any state changes: when it fails, state_ keeps its old value, the receiver is not
  // queued, and the next request tries again.
  if (!loop_) {
    try {
      loop_ =
          std::make_unique<girder::EventLoop>("time_service_loop", static_cast<int>(list.size()));
    } catch (...) {
      return -1;
    }
  }
  // Resetting the counters is sound because state -1 is set only by the last Query of a round, so
  // no straggler can count into this one. The lock is held until return, so a fast worker cannot
  // settle the round before all are posted.
  state_ = 0;
  finished_ = 0;
  server_count_ = static_cast<uint32_t>(list.size());
  join();
  for (const std::string& server : list) {
    loop_->Post(
        [this, server, timeout_ms, max_delay_ms] { Query(server, timeout_ms, max_delay_ms); },
        girder::EventLoop::kDispatch);
  }
  return 0;
}

void NtpTimeService::Query(const std::string& server, int32_t timeout_ms, int32_t max_delay_ms) {
  int64_t corrected = 0;
  // Runs without the lock, since it may block for the whole time-out and other callers must still
  // get through.
  const bool ok = sntp::Query(server, port_, timeout_ms, max_delay_ms, &corrected) == 0;

  std::vector<std::shared_ptr<TimeServiceCallback>> receivers;
  int64_t answer = 0;
  uint32_t finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok && state_ == 0) {
      // Converts 100 ns units to milliseconds. A corrected time of 17000000000000000 is
      // 1700000000000 ms; at tick 5000000 the offset becomes 1699995000000, and at tick 5060000
      // callers get 1700000060000.
      offset_ = corrected / 10000 - GetSysBootTimeMs();
      state_ = 1;
      answer = GetSysBootTimeMs() + offset_;
      receivers.swap(waiting_);
    }
    finished = ++finished_;
    // Successes count as finished too, so the check of state_ is what keeps a last failing server
    // from overturning an earlier good answer.
    if (finished == server_count_ && state_ == 0) {
      state_ = -1;
      answer = -1;
      receivers.swap(waiting_);
    }
  }
  // Answered outside the lock: a receiver may ask again from inside its answer.
  AnswerAll(answer, receivers);
  plat::DebugOutput("+++++++++++++++++++++++++++++xit_err:" + std::to_string(finished));
}

void NtpTimeService::AnswerAll(int64_t time,
                               std::vector<std::shared_ptr<TimeServiceCallback>>& receivers) {
  // The list is empty for each Query that did not settle the round, so those answer nobody.
  for (const auto& receiver : receivers)
    receiver->OnNtpTime(time);
  receivers.clear();
}

int64_t GetNtpTime(const std::vector<std::string>& servers,
                   int32_t timeout_ms,
                   int32_t max_delay_ms,
                   const std::shared_ptr<TimeServiceCallback>& receiver) {
  return NtpTimeService::Instance().GetNtpTime(servers, timeout_ms, max_delay_ms, receiver);
}
