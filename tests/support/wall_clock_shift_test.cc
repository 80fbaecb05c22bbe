/*
 * Steps the wall clock back by one day and compares the readings of std::chrono, time and
 * gettimeofday with the machine's own clock less that day. It then ends the shift and checks that
 * the system clock agrees with the machine again.
 */
#include "tests/support/wall_clock_shift.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>

namespace {

int64_t SystemClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(WallClockShiftTest, MovesEveryWallClockReadingAndNoOther) {
  const int64_t day_ms = 24 * 3600 * 1000;
  const int64_t steady_before = SteadyMs();
  testsupport::ShiftWallClockMs(-day_ms);
  // Taken while the shift is on, as the reference for the readings that follow.
  const int64_t unshifted = testsupport::UnshiftedWallClockMs();
  const int64_t system = SystemClockMs();
  const int64_t seconds = static_cast<int64_t>(time(nullptr));
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const int64_t steady_after = SteadyMs();
  // The shift is process-wide, so it ends before any expectation is checked.
  testsupport::ShiftWallClockMs(0);
  const int64_t back = SystemClockMs();

  EXPECT_NEAR(static_cast<double>(system), static_cast<double>(unshifted - day_ms), 1000.0);
  // Whole seconds drop up to one second of the time, hence the wider margin of two.
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>((unshifted - day_ms) / 1000), 2.0);
  EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>((unshifted - day_ms) / 1000),
              2.0);
  EXPECT_LT(steady_after - steady_before, 1000);
  EXPECT_NEAR(static_cast<double>(back), static_cast<double>(testsupport::UnshiftedWallClockMs()),
              1000.0);
}

}  // namespace
