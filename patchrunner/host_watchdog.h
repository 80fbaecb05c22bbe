// HostWatchdog: ends the worker when the process it serves is gone but the worker's own
// loop cannot notice it. Queue calls lock the queue's process-shared mutex without a time
// limit, and a host killed while holding it leaves it locked for good; a worker blocked
// there would otherwise stay alive (holding the update lock) forever. The watchdog checks
// the host's pidfd on a thread of its own; once the host is gone it gives the worker's
// loop a grace period to leave in order, then ends the process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {
class ProcessWatch;
}

class HostWatchdog {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{100};
  static constexpr std::chrono::milliseconds kGrace{1000};

  explicit HostWatchdog(std::unique_ptr<plat::ProcessWatch> host);
  // Stops watching (the worker is leaving in order).
  ~HostWatchdog();
  HostWatchdog(const HostWatchdog&) = delete;
  HostWatchdog& operator=(const HostWatchdog&) = delete;

 private:
  void Watch();

  std::unique_ptr<plat::ProcessWatch> host_;
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::thread thread_;
};
