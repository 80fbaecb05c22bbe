/*
 * Routes tasks to threads by id through one process-wide registry guarded by a mutex. The global
 * post functions look up the runner for an id and hand it the task; for file and launcher ids, the
 * first post starts a worker if no runner is registered. Other ids need RegisterThreadRunner
 * first, or posting returns false. A manual runner queues its tasks until someone calls
 * RunUntilIdle.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <map>

#include "common/task_thread.h"
#include "include/cef_task.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"

namespace cefshim {
namespace {

// Sizes the arrays by the last id, so TID_RENDERER must stay the highest value in the enum.
constexpr size_t kThreadIdCount = static_cast<size_t>(TID_RENDERER) + 1;

struct Registry {
  std::mutex mutex;
  std::array<std::shared_ptr<ThreadRunner>, kThreadIdCount> runners;
  // Threads the layer started itself (file and launcher ids).
  std::array<std::shared_ptr<WorkerThread>, kThreadIdCount> defaults;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // lives for the whole process
  return *registry;
}

bool IsValidId(CefThreadId id) {
  return static_cast<int>(id) >= 0 && static_cast<size_t>(id) < kThreadIdCount;
}

bool StartsOnDemand(CefThreadId id) {
  return id == TID_FILE_BACKGROUND || id == TID_FILE_USER_VISIBLE || id == TID_FILE_USER_BLOCKING ||
         id == TID_PROCESS_LAUNCHER;
}

const char* DefaultThreadName(CefThreadId id) {
  switch (id) {
    case TID_FILE_BACKGROUND:
      return "cef_file_bg";
    case TID_FILE_USER_VISIBLE:
      return "cef_file_uv";
    case TID_FILE_USER_BLOCKING:
      return "cef_file_ub";
    default:
      return "cef_launcher";
  }
}

// The runner for |id|, starting the layer's own thread for the on-demand ids.
std::shared_ptr<ThreadRunner> RunnerFor(CefThreadId id, bool start) {
  if (!IsValidId(id))
    return nullptr;
  Registry& r = GetRegistry();
  // Held from lookup through creation, so two threads posting to the same id at once can't start
  // two workers.
  std::lock_guard<std::mutex> lock(r.mutex);
  size_t k = static_cast<size_t>(id);
  if (r.runners[k])
    return r.runners[k];
  if (start && StartsOnDemand(id)) {
    auto worker = std::make_shared<WorkerThread>(DefaultThreadName(id));
    worker->Start();
    // Recorded twice: runners serves lookups and may be replaced later, while defaults lets
    // StopDefaultThreads find the worker even then.
    r.defaults[k] = worker;
    r.runners[k] = worker;
    return worker;
  }
  return nullptr;
}

class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> closure) : closure_(std::move(closure)) {}
  // Runs the closure at most once. Moving it to a local also releases its captures when this call
  // ends, not when the last reference to the task goes away.
  void Execute() override {
    if (closure_) {
      auto closure = std::move(closure_);
      closure_ = nullptr;
      closure();
    }
  }

 private:
  std::function<void()> closure_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};

// Stores just the id and looks up the runner on each call, so it follows later registrations and
// compares equal to any other instance with the same id.
class NamedTaskRunner : public CefTaskRunner {
 public:
  explicit NamedTaskRunner(CefThreadId id) : id_(id) {}
  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* other = dynamic_cast<NamedTaskRunner*>(that.get());
    return other && other->id_ == id_;
  }
  bool BelongsToCurrentThread() override { return CefCurrentlyOn(id_); }
  bool BelongsToThread(CefThreadId thread_id) override { return thread_id == id_; }
  bool PostTask(CefRefPtr<CefTask> task) override { return CefPostTask(id_, task); }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    return CefPostDelayedTask(id_, task, delay_ms);
  }

 private:
  CefThreadId id_;
  IMPLEMENT_REFCOUNTING(NamedTaskRunner);
};

// True if a should run after b. Equal due times fall back to the sequence number: with both due at
// 100, number 5 comes after number 3, which keeps posting order.
bool Later(int64_t a_due, uint64_t a_seq, int64_t b_due, uint64_t b_seq) {
  return a_due != b_due ? a_due > b_due : a_seq > b_seq;
}

}  // namespace

// Uses the steady clock so that changes to the wall clock don't shift due times.
int64_t SteadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Replaces any earlier runner; null removes it. After removal, a post to an on-demand id starts a
// fresh worker.
void RegisterThreadRunner(CefThreadId id, std::shared_ptr<ThreadRunner> runner) {
  if (!IsValidId(id))
    return;
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.runners[static_cast<size_t>(id)] = std::move(runner);
}

void UnregisterThreadRunner(CefThreadId id) {
  RegisterThreadRunner(id, nullptr);
}

std::shared_ptr<ThreadRunner> GetThreadRunner(CefThreadId id) {
  return RunnerFor(id, false);
}

void StopDefaultThreads() {
  std::vector<std::shared_ptr<WorkerThread>> workers;
  {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (size_t k = 0; k < kThreadIdCount; ++k) {
      if (r.defaults[k]) {
        // Clears the slot only if it still holds the layer's own worker; a runner registered over
        // it stays in place.
        if (r.runners[k] == r.defaults[k])
          r.runners[k] = nullptr;
        workers.push_back(std::move(r.defaults[k]));
      }
    }
  }
  // Stops outside the lock, because a task still running on a worker may post or ask for its
  // thread, and both need the registry mutex.
  for (auto& w : workers)
    w->Stop();
}

// ------------------------------------------------------------------------ WorkerThread

WorkerThread::WorkerThread(std::string name)
    : name_(std::move(name)), thread_(std::make_unique<TaskThread>()) {}

WorkerThread::~WorkerThread() {
  Stop();
}

void WorkerThread::Start() {
  thread_->Start();
}

void WorkerThread::Stop() {
  thread_->Stop();
}

bool WorkerThread::PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) {
  return thread_->PostTask(std::move(task), delay_ms);
}

bool WorkerThread::RunsTasksOnCurrentThread() const {
  return thread_->RunsTasksOnCurrentThread();
}

// ------------------------------------------------------------------ ManualThreadRunner

ManualThreadRunner::ManualThreadRunner() : thread_id_(std::this_thread::get_id()) {}

bool ManualThreadRunner::PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shut_down_)
    return false;
  // Negative delays count as zero. The queue stays in posting order, and RunUntilIdle picks by due
  // time.
  queue_.push_back(Pending{SteadyNowMs() + std::max<int64_t>(0, delay_ms), next_seq_++, task});
  return true;
}

bool ManualThreadRunner::RunsTasksOnCurrentThread() const {
  return std::this_thread::get_id() == thread_id_;
}

// Runs due tasks one at a time and returns how many ran. At time 1000, with tasks due at 1200, 990
// and 990, it runs the two at 990 in posting order, returns 2 and leaves the first queued. Work
// posted by a running task is picked up too if due, so a task that keeps reposting itself without
// delay keeps this from returning.
size_t ManualThreadRunner::RunUntilIdle() {
  size_t ran = 0;
  for (;;) {
    CefRefPtr<CefTask> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int64_t now = SteadyNowMs();
      auto best = queue_.end();
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->due_ms > now)
          continue;
        if (best == queue_.end() || Later(best->due_ms, best->seq, it->due_ms, it->seq))
          best = it;
      }
      if (best == queue_.end())
        return ran;
      task = std::move(best->task);
      queue_.erase(best);
    }
    // Runs after the lock is released, since the task may post to this same runner.
    task->Execute();
    ++ran;
  }
}

size_t ManualThreadRunner::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void ManualThreadRunner::Shutdown() {
  // Declared before the lock so that it is destroyed after the unlock. Destroying a task can run
  // destructors of captured objects, and one that posts here would otherwise block on the mutex.
  std::deque<Pending> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  shut_down_ = true;
  dropped.swap(queue_);
}

}  // namespace cefshim

// Passes false so that merely asking never starts a worker.
bool CefCurrentlyOn(CefThreadId thread_id) {
  auto runner = cefshim::RunnerFor(thread_id, false);
  return runner && runner->RunsTasksOnCurrentThread();
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
  return CefPostDelayedTask(thread_id, task, 0);
}

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task)
    return false;
  auto runner = cefshim::RunnerFor(thread_id, true);
  return runner && runner->PostTask(task, delay_ms);
}

// Returns the lowest matching id when one thread serves several, and null on a thread that serves
// none.
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  for (int id = TID_UI; id <= TID_RENDERER; ++id) {
    if (CefCurrentlyOn(static_cast<CefThreadId>(id)))
      return new cefshim::NamedTaskRunner(static_cast<CefThreadId>(id));
  }
  return nullptr;
}

// Checks only the range, so a runner is returned even for an id with nothing registered; posting
// through it can then fail.
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId thread_id) {
  if (static_cast<int>(thread_id) < TID_UI || static_cast<int>(thread_id) > TID_RENDERER)
    return nullptr;
  return new cefshim::NamedTaskRunner(thread_id);
}

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure) {
  return new cefshim::ClosureTask(std::move(closure));
}

bool CefPostTask(CefThreadId thread_id, std::function<void()> closure) {
  return CefPostTask(thread_id, CefCreateClosureTask(std::move(closure)));
}

bool CefPostDelayedTask(CefThreadId thread_id, std::function<void()> closure, int64_t delay_ms) {
  return CefPostDelayedTask(thread_id, CefCreateClosureTask(std::move(closure)), delay_ms);
}
