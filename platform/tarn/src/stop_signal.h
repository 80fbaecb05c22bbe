// A stop request that a device thread can sleep on: the thread waits for its next deadline
// and wakes at once when asked to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarn {

class StopSignal {
 public:
  using Clock = std::chrono::steady_clock;

  void Raise();
  bool Raised();
  // Sleeps until |deadline|; true when the stop was raised first (or before the call).
  bool WaitUntil(Clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

}  // namespace tarn
