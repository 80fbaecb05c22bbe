// The best rate over a few timed rounds of one transfer, for throughput benches that print
// their figure beside a peer's from the same run.
#pragma once

#include <chrono>

namespace testsupport {

// Runs |fetch| |rounds| times and answers the highest |units| per second any round reached,
// or -1 when a round failed (|fetch| answered false).
template <typename F>
double BestRatePerSecond(int rounds, double units, F fetch) {
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!fetch())
      return -1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = units / seconds;
    if (rate > best)
      best = rate;
  }
  return best;
}

}  // namespace testsupport
