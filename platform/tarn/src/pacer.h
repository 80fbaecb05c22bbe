// Paces a device thread at a nominal period, shortened by TARN_TIME_SCALE. Deadlines are
// absolute, so the rate does not drift with the work done per tick; a thread that falls
// more than a period behind starts afresh instead of catching up in a burst.
#pragma once

#include <chrono>

#include "platform/tarn/src/stop_signal.h"

namespace tarn {

class Pacer {
 public:
  explicit Pacer(std::chrono::nanoseconds nominal_period);
  // Waits for the next tick; false when the stop signal was raised.
  bool Next(StopSignal& stop);

 private:
  std::chrono::nanoseconds period_;
  StopSignal::Clock::time_point next_;
};

}  // namespace tarn
