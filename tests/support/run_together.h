// Runs several jobs at the same moment, for tests of what happens when threads race: each
// job gets a thread of its own, all are released together once every thread has started.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport {

// Runs each of |work| on a thread of its own, all released together once every thread has
// started; returns when all have ended.
inline void RunTogether(const std::vector<std::function<void()>>& work) {
  std::atomic<size_t> started{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (const std::function<void()>& job : work) {
    threads.emplace_back([&, job] {
      ++started;
      while (!go.load())
        std::this_thread::yield();
      job();
    });
  }
  while (started.load() < work.size())
    std::this_thread::yield();
  go = true;
  for (std::thread& thread : threads)
    thread.join();
}

}  // namespace testsupport
