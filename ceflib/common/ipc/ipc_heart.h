// The heartbeat schedule of the connection to the extension: stopped, or beating with the
// next beat due at a time (the first at once, then one every interval). The connection's
// own thread keeps it under the connection's lock and sends the beats. Starting and
// stopping are logged as "IPCHeart::Start" with "" and "end".
#pragma once

#include <chrono>

namespace ipc {

class IPCHeart {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kIntervalMs = 2000;

  // Starts beating; the first beat is due at |now|. Logs the start when it was stopped.
  void Start(Clock::time_point now);
  // Stops beating. Logs the end when it was beating.
  void Stop();
  bool stopped() const { return stopped_; }
  Clock::time_point next_beat() const { return next_beat_; }
  // True when a beat is due at |now|; then the next one is scheduled an interval later.
  bool TakeBeat(Clock::time_point now) {
    if (stopped_ || now < next_beat_)
      return false;
    next_beat_ = now + std::chrono::milliseconds(kIntervalMs);
    return true;
  }

 private:
  bool stopped_ = true;
  Clock::time_point next_beat_{};
};

}  // namespace ipc
