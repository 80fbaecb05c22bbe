/*
 * Keeps one task queue each for the UI and IO threads and drains both on the thread that calls
 * RunUntilIdle. A thread-local id says which of the two is being played, and is swapped around
 * each task or RunAs call.
 */
#include "testing/fake_threads.h"

#include <deque>
#include <mutex>
#include <thread>

#include "include/cefshim/thread_registry.h"

namespace cefshim {
namespace fakes {
namespace {
// Starts as TID_UI on every real thread, which is why Runner compares the real thread id as well.
thread_local CefThreadId g_current = TID_UI;
}  // namespace

class FakeThreads::Runner : public ThreadRunner {
 public:
  explicit Runner(CefThreadId id) : id_(id), thread_(std::this_thread::get_id()) {}

  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    if (!task)
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_down_)
      return false;
    // A negative delay counts as zero; a delay of 50 posted at 1000 is due at 1050.
    queue_.push_back(Queued{SteadyNowMs() + (delay_ms > 0 ? delay_ms : 0), task});
    return true;
  }

  bool RunsTasksOnCurrentThread() const override {
    return std::this_thread::get_id() == thread_ && g_current == id_;
  }

  // Runs one due task; false when none is due.
  bool RunOne() {
    CefRefPtr<CefTask> task;
    {
      // The lock ends before the task executes, because a task may post to this same queue and the
      // mutex is not recursive.
      std::lock_guard<std::mutex> lock(mutex_);
      int64_t now = SteadyNowMs();
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->due_ms <= now) {
          task = it->task;
          queue_.erase(it);
          break;
        }
      }
    }
    if (!task)
      return false;
    CefThreadId saved = g_current;
    g_current = id_;
    task->Execute();
    g_current = saved;
    return true;
  }

  size_t Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  void Shutdown() {
    // Declared before the lock so it is destroyed after it: the tasks are released with the mutex
    // free.
    std::deque<Queued> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    shut_down_ = true;
    dropped.swap(queue_);
  }

 private:
  struct Queued {
    int64_t due_ms;
    CefRefPtr<CefTask> task;
  };

  CefThreadId id_;
  std::thread::id thread_;
  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
  bool shut_down_ = false;
};

FakeThreads::FakeThreads()
    : ui_(std::make_shared<Runner>(TID_UI)), io_(std::make_shared<Runner>(TID_IO)) {
  g_current = TID_UI;
  RegisterThreadRunner(TID_UI, ui_);
  RegisterThreadRunner(TID_IO, io_);
}

FakeThreads::~FakeThreads() {
  // Unregistering comes first; anyone still holding a runner then gets false from PostTask.
  UnregisterThreadRunner(TID_UI);
  UnregisterThreadRunner(TID_IO);
  ui_->Shutdown();
  io_->Shutdown();
}

size_t FakeThreads::RunUntilIdle() {
  size_t ran = 0;
  // Repeats until a whole pass runs nothing, since an IO task may post to the UI queue already
  // drained. Tasks not yet due are left waiting.
  for (;;) {
    bool any = false;
    while (ui_->RunOne()) {
      ++ran;
      any = true;
    }
    while (io_->RunOne()) {
      ++ran;
      any = true;
    }
    if (!any)
      return ran;
  }
}

void RunAs(CefThreadId id, const std::function<void()>& fn) {
  CefThreadId saved = g_current;
  g_current = id;
  fn();
  g_current = saved;
}

void FakeThreads::RunOn(CefThreadId id, const std::function<void()>& fn) {
  RunAs(id, fn);
}

size_t FakeThreads::PendingCount(CefThreadId id) const {
  // Counts delayed tasks that are not due as well.
  if (id == TID_UI)
    return ui_->Pending();
  if (id == TID_IO)
    return io_->Pending();
  return 0;
}

}  // namespace fakes
}  // namespace cefshim
