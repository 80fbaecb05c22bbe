// Stopwatch: milliseconds on the monotonic clock since it was made.
#pragma once

#include <cstdint>

#include "lookkit/foundation/concurrent/clock.h"

namespace tessel::foundation::utils {

class Stopwatch {
 public:
  static Stopwatch createStarted() { return Stopwatch(concurrent::monotonicMillis()); }
  int64_t elapsedMillis() const { return concurrent::monotonicMillis() - startMillis_; }

 private:
  explicit Stopwatch(int64_t startMillis) : startMillis_(startMillis) {}
  int64_t startMillis_;
};

}  // namespace tessel::foundation::utils
