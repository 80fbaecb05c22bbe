// StepTimer: runs a task on a thread of its own, once after a delay or repeatedly at an
// interval. It waits in 50 ms sleeps and looks at its stopped flag before each one, so a
// stop takes effect within one sleep. Used by the usage report and cloud control.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class StepTimer {
 public:
  using Task = std::function<void()>;

  static constexpr int32_t kStepMs = 50;

  StepTimer();
  ~StepTimer();

  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

  // Repeating: the task runs after every (interval / 50, at least 1) steps of 50 ms,
  // counted again after each run. A timer is started once; a second start is refused.
  void Start(int32_t interval_ms, Task task);
  // One-shot: the task runs once after (delay / 50, at least 1) steps.
  void StartOnce(int32_t delay_ms, Task task);
  // |seconds| as milliseconds for Start or StartOnce: a negative count is 0, and one longer
  // than the longest period they take (about 24.8 days) is held at it instead of overflowing.
  static int32_t SecondsToMs(int64_t seconds);
  // Sets the stopped flag and waits for the thread. Called from the timer's own task it
  // only sets the flag: the thread ends once the task returns.
  void Stop();
  bool IsStopped() const { return stopped_.load(); }

 private:
  void Launch(int32_t ms, Task task, bool repeat);
  static void Run(StepTimer* timer, int32_t steps, Task task, bool repeat);
  // Counts the steps down; false when the flag was set before a step.
  bool CountDown(int32_t steps);

  std::atomic<bool> stopped_{true};
  std::shared_ptr<std::thread> thread_;
};
