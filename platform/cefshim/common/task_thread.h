// A thread with a task queue: posted tasks run in posting order, delayed ones when due.
// Whenever it has nothing to run it may also wait on a descriptor of its owner's (an
// IdleWatch): pagehost's renderer thread waits on the link socket so, and runs a page call
// that comes while it is idle itself, without another thread's wake-up and hand-off.
// WorkerThread runs on it without a watch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "include/cefshim/thread_registry.h"

namespace cefshim {

class TaskThread : public ThreadRunner {
 public:
  // While the watched descriptor brings something back to back (a page's run of
  // synchronous calls), the thread looks at it this long without sleeping before it waits:
  // the next call then costs no wake-up of this thread.
  static constexpr std::chrono::microseconds kBurstSpin{250};
  // Something that comes within this long of the thread going idle starts or continues a
  // run. Something later, a look without sleeping that finds nothing, or a wait that ends
  // with nothing at all ends it. Calls further apart never spin.
  static constexpr std::chrono::microseconds kBurstGap{1000};

  // What the thread does with its owner's descriptor while idle; both run on the thread.
  struct IdleWatch {
    // Before the thread waits: answers the descriptor to watch (-1: none). |*ready| set
    // means something can be read already; the thread then does not wait.
    std::function<int(bool* ready)> begin;
    // After the wait, with whether the descriptor was readable (or ready). Called for every
    // begin, so the owner knows when the thread stops watching.
    std::function<void(bool readable)> end;
  };

  explicit TaskThread(IdleWatch watch = IdleWatch());
  ~TaskThread() override;
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  void Start();
  // Runs the tasks that are due, drops the rest and joins the thread.
  void Stop();
  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override;
  bool RunsTasksOnCurrentThread() const override;
  // Any thread: whether a task is due now (queued and not delayed past now).
  bool HasDueTask() const;
  // Any thread: how many idle waits began by looking at the watched descriptor without
  // sleeping.
  uint64_t idle_spins() const { return spins_.load(std::memory_order_relaxed); }

 private:
  struct Pending {
    int64_t due_ms;
    uint64_t seq;
    CefRefPtr<CefTask> task;
  };
  void Run();
  void Wake();

  IdleWatch watch_;
  int wake_fd_ = -1;  // an eventfd: a task was posted or the thread stops
  mutable std::mutex mutex_;
  std::vector<Pending> queue_;  // a heap on (due_ms, seq)
  uint64_t next_seq_ = 0;
  bool running_ = false;
  bool stopping_ = false;
  std::atomic<uint64_t> spins_{0};
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace cefshim
