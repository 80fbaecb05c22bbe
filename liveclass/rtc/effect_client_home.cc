/*
 * Keeps one process-wide function that decides where the platform's answers run, and hands out the
 * recursive lock under which they are handled.
 */
#include "liveclass/rtc/effect_client_home.h"

#include <memory>
#include <utility>

namespace {

using Runner = std::function<void(EffectClientTask)>;

std::mutex g_runner_mutex;
std::shared_ptr<const Runner> g_runner;  // under g_runner_mutex

}  // namespace

void SetEffectClientHome(std::function<void(EffectClientTask task)> runner) {
  auto next = runner ? std::make_shared<const Runner>(std::move(runner)) : nullptr;
  std::lock_guard<std::mutex> lock(g_runner_mutex);
  g_runner.swap(next);
}

void RunAtEffectClientHome(EffectClientTask task) {
  // Copied under the mutex but called outside it, so a runner may itself replace the runner, and a
  // swap cannot destroy one in mid-call.
  std::shared_ptr<const Runner> runner;
  {
    std::lock_guard<std::mutex> lock(g_runner_mutex);
    runner = g_runner;
  }
  if (runner) {
    (*runner)(std::move(task));
    return;
  }
  task();
}

std::recursive_mutex& EffectClientLock() {
  static std::recursive_mutex lock;
  return lock;
}
