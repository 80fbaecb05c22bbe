// How real threads back the engine's named threads (CefPostTask, CefCurrentlyOn).
//
// The browser layer registers TID_UI (a runner that posts to the Qt GUI thread) and TID_IO
// (its own IO thread) in CefInitialize and unregisters them in CefShutdown; the renderer
// layer registers TID_RENDERER. The file and launcher threads need no registration: the
// first task posted to one starts a WorkerThread for it, stopped by StopDefaultThreads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_task.h"

namespace cefshim {

class TaskThread;

class ThreadRunner {
 public:
  virtual ~ThreadRunner() = default;
  // Queues |task| to run after |delay_ms| (0: as soon as possible, in posting order). False
  // when the thread no longer takes tasks; the task is then released unrun.
  virtual bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) = 0;
  // True when the caller runs on this runner's thread.
  virtual bool RunsTasksOnCurrentThread() const = 0;
};

// Replaces the runner of |id| (null removes it). Tasks already queued stay with the old one.
void RegisterThreadRunner(CefThreadId id, std::shared_ptr<ThreadRunner> runner);
void UnregisterThreadRunner(CefThreadId id);
std::shared_ptr<ThreadRunner> GetThreadRunner(CefThreadId id);
// Stops and joins the threads the layer started for the file and launcher ids.
void StopDefaultThreads();

// A thread with a task queue (delayed tasks ordered by due time, equal times in posting
// order). Stop runs the tasks that are due, drops the rest and joins the thread.
class WorkerThread : public ThreadRunner {
 public:
  explicit WorkerThread(std::string name);
  ~WorkerThread() override;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start();
  void Stop();
  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override;
  bool RunsTasksOnCurrentThread() const override;

 private:
  std::string name_;
  std::unique_ptr<TaskThread> thread_;
};

// A queue run by hand on the thread that calls RunUntilIdle (tests, and code that pumps
// its own loop). Delayed tasks become due by the clock; RunUntilIdle runs every task that is
// due, including ones posted while it runs.
class ManualThreadRunner : public ThreadRunner {
 public:
  // Bound to the calling thread.
  ManualThreadRunner();
  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override;
  bool RunsTasksOnCurrentThread() const override;
  // Answers how many tasks ran.
  size_t RunUntilIdle();
  size_t PendingCount() const;
  // Stops taking tasks and releases the pending ones.
  void Shutdown();

 private:
  struct Pending {
    int64_t due_ms;
    uint64_t seq;
    CefRefPtr<CefTask> task;
  };
  mutable std::mutex mutex_;
  std::deque<Pending> queue_;
  uint64_t next_seq_ = 0;
  bool shut_down_ = false;
  std::thread::id thread_id_;
};

// Milliseconds of a steady clock (for due times).
int64_t SteadyNowMs();

}  // namespace cefshim
