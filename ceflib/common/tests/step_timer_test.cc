/*
 * Checks a timer that runs a task on its own thread, once or repeatedly, and waits in 50 ms steps
 * so that a stop is noticed quickly. Tasks count their runs in atomics, which the test thread
 * polls with a bounded wait. Time is mostly checked against lower limits, because a sleep may last
 * longer than asked but not shorter.
 */
#include "ceflib/common/step_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look after the deadline, for a condition met during the final sleep.
  return done();
}

// 2147483 s is the last whole second that fits: 2147483000 ms is below 2147483647, while
// 2147484000 is not. Negative input gives 0. The largest int64_t times 1000 would overflow even 64
// bits, so the limit must be applied before multiplying.
TEST(StepTimerTest, SecondsBecomeMillisecondsHeldAtTheLongestPeriod) {
  const int32_t longest = std::numeric_limits<int32_t>::max();
  const struct {
    int64_t seconds;
    int32_t ms;
  } cases[] = {
      {-5, 0},
      {0, 0},
      {2, 2000},
      {2147483, 2147483000},
      {2147484, longest},
      {std::numeric_limits<int32_t>::max(), longest},
      {std::numeric_limits<int64_t>::max(), longest},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepTimer::SecondsToMs(c.seconds), c.ms) << c.seconds;
}

TEST(StepTimerTest, OneShotRunsOnceOnItsOwnThread) {
  StepTimer timer;
  std::atomic<int> runs{0};
  std::thread::id task_thread;
  auto start = Clock::now();
  std::atomic<long long> ran_after_ms{0};
  timer.StartOnce(200, [&] {
    // A plain variable is enough here, because it is written before the atomic increment of runs
    // and read only after the test has seen that increment.
    task_thread = std::this_thread::get_id();
    ran_after_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ++runs;
  });
  EXPECT_FALSE(timer.IsStopped());
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }, 3000));
  // Longer than the 200 ms delay, so a timer that wrongly repeated would have run again by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_GE(ran_after_ms.load(), 200);  // four 50 ms sleeps first
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_FALSE(timer.IsStopped());  // the flag stays false after the task ran
  timer.Stop();
  EXPECT_TRUE(timer.IsStopped());
}

TEST(StepTimerTest, StopBeforeTheLastStepKeepsTheTaskFromRunning) {
  StepTimer timer;
  std::atomic<int> runs{0};
  timer.StartOnce(60000, [&] { ++runs; });
  // Lets the timer get into its wait, a few steps in, so that Stop has to interrupt it.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  auto before = Clock::now();
  timer.Stop();
  auto took = Clock::now() - before;
  // Well short of the minute's delay: Stop ends the wait within a 50 ms step.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(timer.IsStopped());
}

TEST(StepTimerTest, RepeatsAtItsStepCountAndStops) {
  struct Case {
    int32_t interval_ms;
    int expected_period_ms;
  };
  // The period is the interval cut down to whole 50 ms steps, with one step as the least: 120 / 50
  // gives 2 steps, so 100 ms, and both 90 and 0 give 50 ms.
  const Case cases[] = {{0, 50}, {90, 50}, {120, 100}};
  for (const Case& c : cases) {
    StepTimer timer;
    std::atomic<int> runs{0};
    auto start = Clock::now();
    std::atomic<long long> fifth_ms{0};
    timer.Start(c.interval_ms, [&] {
      if (++runs == 5)
        fifth_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    ASSERT_TRUE(WaitFor([&] { return runs.load() >= 5; }, 5000)) << c.interval_ms;
    timer.Stop();
    int after_stop = runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(runs.load(), after_stop) << c.interval_ms;
    // Read only after Stop, since runs reaches 5 a moment before fifth_ms is stored. For 120 ms
    // the fifth run may come no earlier than 5 * 100 = 500 ms.
    EXPECT_GE(fifth_ms.load(), 5 * c.expected_period_ms) << c.interval_ms;
  }
}

TEST(StepTimerTest, StopOfANeverStartedTimerReturnsAtOnce) {
  StepTimer timer;
  EXPECT_TRUE(timer.IsStopped());
  timer.Stop();
  EXPECT_TRUE(timer.IsStopped());
}

TEST(StepTimerTest, DestructorStopsAndJoinsARunningTimer) {
  // Declared outside the block because the task refers to it and it is read after the timer is
  // gone.
  std::atomic<int> runs{0};
  {
    StepTimer timer;
    timer.Start(50, [&] { ++runs; });
    ASSERT_TRUE(WaitFor([&] { return runs.load() >= 1; }, 3000));
  }
  int at_destruction = runs.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(runs.load(), at_destruction);
}

// The flag set inside the task ends the loop after that run, so the count stays at 1. The thread
// still has to be joined from outside, which the last Stop does although the timer already counts
// as stopped.
TEST(StepTimerTest, StopFromItsOwnTaskOnlySetsTheFlag) {
  StepTimer timer;
  std::atomic<int> runs{0};
  std::atomic<bool> returned{false};
  timer.Start(50, [&] {
    ++runs;
    timer.Stop();  // would wait for itself if it joined
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return returned.load(); }, 3000));
  EXPECT_TRUE(timer.IsStopped());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(runs.load(), 1);
  timer.Stop();  // joins the ended thread
}

TEST(StepTimerTest, ASecondStartIsRefused) {
  StepTimer timer;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  timer.Start(50, [&] { ++first; });
  timer.Start(50, [&] { ++second; });
  // Two runs of the first task show that the refused Start neither replaced nor stopped it.
  ASSERT_TRUE(WaitFor([&] { return first.load() >= 2; }, 3000));
  timer.Stop();
  EXPECT_EQ(second.load(), 0);
}

}  // namespace
