/*
 * Turns a nominal period into absolute deadlines on the steady clock and sleeps until each one.
 */
#include "platform/tarn/src/pacer.h"

#include "platform/tarn/src/test_switches.h"

namespace tarn {

Pacer::Pacer(std::chrono::nanoseconds nominal_period)
    : period_(std::chrono::nanoseconds(
          static_cast<int64_t>(static_cast<double>(nominal_period.count()) / TimeScale()))),
      next_(StopSignal::Clock::now() + period_) {
  if (period_.count() < 1)
    period_ = std::chrono::nanoseconds(1);
}

bool Pacer::Next(StopSignal& stop) {
  if (stop.WaitUntil(next_))
    return false;
  auto now = StopSignal::Clock::now();
  next_ += period_;
  // With a 10 ms period, waking 25 ms late moves the deadline to now plus 10 ms.
  if (next_ + period_ < now)
    next_ = now + period_;
  return true;
}

}  // namespace tarn
