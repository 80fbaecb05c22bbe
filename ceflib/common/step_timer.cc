#include "ceflib/common/step_timer.h"

#include <chrono>
#include <limits>

namespace {
// The timer whose thread this is, so Stop can tell a call from its own task without
// touching the thread handle the starter may still be writing.
thread_local StepTimer* tls_running_timer = nullptr;
}  // namespace

StepTimer::StepTimer() = default;

StepTimer::~StepTimer() {
  if (!stopped_.load())
    Stop();
  // A one-shot timer whose task has run keeps its flag false and its ended thread; a timer
  // destroyed from its own task cannot join itself.
  if (thread_ && thread_->joinable()) {
    if (tls_running_timer == this)
      thread_->detach();
    else
      thread_->join();
  }
}

void StepTimer::Start(int32_t interval_ms, Task task) {
  Launch(interval_ms, std::move(task), true);
}

void StepTimer::StartOnce(int32_t delay_ms, Task task) {
  Launch(delay_ms, std::move(task), false);
}

int32_t StepTimer::SecondsToMs(int64_t seconds) {
  constexpr int64_t kMaxMs = std::numeric_limits<int32_t>::max();
  if (seconds <= 0)
    return 0;
  return static_cast<int32_t>(seconds > kMaxMs / 1000 ? kMaxMs : seconds * 1000);
}

void StepTimer::Launch(int32_t ms, Task task, bool repeat) {
  if (thread_)
    return;  // started once in its life; replacing an unjoined thread would end the process
  stopped_.store(false);
  int32_t steps = ms / kStepMs;
  if (steps < 1)
    steps = 1;
  thread_ = std::make_shared<std::thread>(&StepTimer::Run, this, steps, std::move(task), repeat);
}

bool StepTimer::CountDown(int32_t steps) {
  for (int32_t i = 0; i < steps; ++i) {
    if (stopped_.load())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  return true;
}

void StepTimer::Run(StepTimer* timer, int32_t steps, Task task, bool repeat) {
  tls_running_timer = timer;
  if (!repeat) {
    if (timer->CountDown(steps) && task)
      task();
    return;
  }
  while (!timer->stopped_.load()) {
    if (!timer->CountDown(steps))
      return;
    if (task)
      task();
  }
}

void StepTimer::Stop() {
  stopped_.store(true);
  if (tls_running_timer == this)
    return;  // from the timer's own task: the flag ends the loop after the task returns
  if (thread_ && thread_->joinable())
    thread_->join();
}
