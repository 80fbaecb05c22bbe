#include "ceflib/common/process_monitor.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/os/proc_sampling.h"

namespace {

using comm::ProcessMonitor;

// A sampler still running while the process exits (a use report's timer thread) finds the
// monitor alive. Exit handlers run in reverse order of registration, so this one, registered
// before the monitor is first made, runs after anything the monitor's making registered.
TEST(ProcessMonitorTest, UsableWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no monitor made yet
  EXPECT_EXIT(
      {
        atexit([] {
          if (ProcessMonitor::GetInstance()->GetMemoryUsage() <= 0)
            _exit(3);
        });
        ProcessMonitor::GetInstance();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessMonitorTest, ParsesTheCpuLineOfProcStat) {
  const std::string text =
      "cpu  100 20 30 400 50 6 7 8 0 0\n"
      "cpu0 1 2 3 4 5 6 7 8 0 0\n"
      "intr 1 2 3\n";
  plat::SystemTimes t;
  ASSERT_TRUE(plat::ParseProcStatCpu(text, 100, &t));
  // One tick at 100 Hz is 100,000 units of 100 ns.
  EXPECT_EQ(t.idle, 450u * 100000u);
  EXPECT_EQ(t.kernel, (30u + 6 + 7 + 8 + 450) * 100000u);
  EXPECT_EQ(t.user, 120u * 100000u);
  EXPECT_FALSE(plat::ParseProcStatCpu("cpu0 1 2 3 4\n", 100, &t));
  EXPECT_FALSE(plat::ParseProcStatCpu("cpu  1 2\n", 100, &t));
}

TEST(ProcessMonitorTest, SystemCpuFromTwoStatSnapshotsIsAWholePercent) {
  plat::SystemTimes a;
  plat::SystemTimes b;
  ASSERT_TRUE(plat::ParseProcStatCpu("cpu  100 0 100 800 0 0 0 0\n", 100, &a));
  ASSERT_TRUE(plat::ParseProcStatCpu("cpu  200 0 133 1067 0 0 0 0\n", 100, &b));
  // 100 user + 33 system busy out of 400 ticks: 33.25 % truncates to 33.
  EXPECT_EQ(ProcessMonitor::SystemCpuPercent(b.idle - a.idle, b.kernel - a.kernel, b.user - a.user),
            33.0);
  EXPECT_EQ(ProcessMonitor::SystemCpuPercent(0, 0, 0), 0.0);
}

TEST(ProcessMonitorTest, PrivateWorkingSetFromSmapsRollup) {
  struct Case {
    std::string text;
    int64_t kb;
    double mb;
  };
  const Case cases[] = {
      {"Rss:  9000 kB\nShared_Clean: 800 kB\nPrivate_Clean:  200 kB\nPrivate_Dirty:  3000 kB\n",
       3200, 3.125},
      {"Private_Dirty: 1 kB\n", 1, 0.001},
      // Far above the old 512 MB buffer limit: the true figure (600 GiB).
      {"Private_Clean: 0 kB\nPrivate_Dirty: 629145600 kB\n", 629145600, 614400.0},
      {"Rss: 5 kB\n", -1, 0},
  };
  for (const Case& c : cases) {
    int64_t kb = plat::ParsePrivateKb(c.text);
    EXPECT_EQ(kb, c.kb) << c.text;
    if (kb >= 0) {
      EXPECT_DOUBLE_EQ(ProcessMonitor::MemoryMbFromKb(kb), c.mb) << c.text;
    }
  }
}

TEST(ProcessMonitorTest, SystemMemoryInMegabytes) {
  double total = 0;
  double used = 0;
  ProcessMonitor::SystemMemoryMb(8589934592ULL, 2147483648ULL, &total, &used);
  EXPECT_EQ(total, 8192.0);
  EXPECT_EQ(used, 6144.0);
  ProcessMonitor::SystemMemoryMb(1000000ULL, 0, &total, &used);
  EXPECT_EQ(total, 0.953);  // whole kB first: 976 kB = 0.953125 MB
}

TEST(ProcessMonitorTest, RoundsHalfUpToThreeDecimals) {
  EXPECT_DOUBLE_EQ(ProcessMonitor::Round3(1.2344), 1.234);
  EXPECT_DOUBLE_EQ(ProcessMonitor::Round3(1.2346), 1.235);
  EXPECT_DOUBLE_EQ(ProcessMonitor::CpuPercent(10000000, 1000, 4), 25.0);
}

TEST(ProcessMonitorTest, LiveProcessFigures) {
  std::atomic<bool> stop{false};
  auto start = std::chrono::steady_clock::now();
  ProcessMonitor monitor;
  // Within a second of the baseline: the cached value, 0 (a machine that paused this thread
  // for a second may have computed a figure).
  const double at_start = monitor.GetCpuUsage();
  if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    EXPECT_EQ(at_start, 0.0);
  }
  EXPECT_GE(monitor.GetSystemCpuUsage(), 0.0);
  EXPECT_GT(monitor.GetMemoryUsage(), 0.0);

  std::thread busy([&] {
    volatile uint64_t x = 0;
    while (!stop.load(std::memory_order_relaxed))
      x = x + 1;
  });
  clockid_t busy_clock;
  ASSERT_EQ(pthread_getcpuclockid(busy.native_handle(), &busy_clock), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  const auto first_asked = std::chrono::steady_clock::now();
  double first = monitor.GetCpuUsage();
  timespec busy_cpu{};
  clock_gettime(busy_clock, &busy_cpu);
  double window_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double second = monitor.GetCpuUsage();
  const bool within_cache =
      std::chrono::steady_clock::now() - first_asked < std::chrono::seconds(1);
  stop = true;
  busy.join();

  if (within_cache) {
    EXPECT_EQ(first, second);  // 500 ms later: the cached figure
  }
  // The busy thread's own processor time over the window, as a share of the machine. On an
  // idle machine that is one processor's share (100 / processors); a loaded CI machine
  // gives it less, so the figure is checked against what the thread really got.
  const double processors = plat::ProcessorCount();
  const double busy_ms = busy_cpu.tv_sec * 1000.0 + busy_cpu.tv_nsec / 1e6;
  const double expected = busy_ms / window_ms * 100.0 / processors;
  EXPECT_GE(first, expected * 0.8) << "busy thread " << busy_ms << " ms of " << window_ms;
  EXPECT_LE(first, expected + 50.0 / processors + 1.0);
  EXPECT_LE(first, 100.0 / processors * 1.2 + 1.0);
}

}  // namespace
