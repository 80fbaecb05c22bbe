/*
 * Checks the condition before the clock on each pass, so one that already holds succeeds even with
 * a zero or negative time-out.
 */
#include "tests/support/poll.h"

#include <chrono>
#include <thread>

namespace testsupport {

bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
