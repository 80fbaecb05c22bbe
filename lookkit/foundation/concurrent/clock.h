// The monotonic millisecond clock that times every delay, duration and cost in lookkit.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace tessel::foundation::concurrent {

inline int64_t monotonicMillis() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000000;
}

// a + b, held at the largest or smallest value instead of wrapping, so a huge delay lands
// at the far end of time rather than in the past.
inline int64_t addSaturating(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

inline int64_t subtractSaturating(int64_t a, int64_t b) {
  int64_t diff;
  if (__builtin_sub_overflow(a, b, &diff))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return diff;
}

}  // namespace tessel::foundation::concurrent
