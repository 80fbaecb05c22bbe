/*
 * Keeps a one-way flag under a mutex and wakes sleepers through a condition variable.
 */
#include "platform/tarn/src/stop_signal.h"

namespace tarn {

void StopSignal::Raise() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::Raised() {
  std::lock_guard<std::mutex> lock(mutex_);
  return raised_;
}

bool StopSignal::WaitUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate keeps spurious wake-ups from ending the wait.
  return cv_.wait_until(lock, deadline, [this] { return raised_; });
}

}  // namespace tarn
