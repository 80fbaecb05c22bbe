#include "common/task_thread.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace cefshim {

namespace {

// Heap order: the earliest due time first, equal times in posting order.
bool Later(int64_t a_due, uint64_t a_seq, int64_t b_due, uint64_t b_seq) {
  return a_due != b_due ? a_due > b_due : a_seq > b_seq;
}

// The idle wait: poll's answer. |fds| holds the wake-up descriptor and, when |count| is 2,
// the watched one. While the watched one brings something back to back (|*burst|), it is
// first looked at without sleeping for up to kBurstSpin (counted in |*spins|); |*burst|
// follows from this wait.
int WaitIdle(pollfd* fds,
             int count,
             bool ready,
             int timeout_ms,
             bool* burst,
             std::atomic<uint64_t>* spins) {
  using std::chrono::steady_clock;
  const bool watching = count > 1 && !ready;
  const steady_clock::time_point idle_start =
      watching ? steady_clock::now() : steady_clock::time_point();
  int n = 0;
  if (watching && *burst) {
    spins->fetch_add(1, std::memory_order_relaxed);
    // Yields in between, so a process on the same core (the page's own) runs first.
    const steady_clock::time_point spin_end = idle_start + TaskThread::kBurstSpin;
    while ((n = poll(fds, count, 0)) == 0 && steady_clock::now() < spin_end)
      sched_yield();
    // Nothing came while looking: the run is over. Otherwise the next posted task (a video
    // frame every 33 ms) would find it still on and look again, for ever.
    if (n == 0)
      *burst = false;
  }
  if (n <= 0) {
    do {
      n = poll(fds, count, ready ? 0 : timeout_ms);
    } while (n < 0 && errno == EINTR);
  }
  // Only the watched descriptor starts or ends a run; a posted task leaves it as it is.
  if (watching && n > 0 && fds[1].revents != 0)
    *burst = steady_clock::now() - idle_start < TaskThread::kBurstGap;
  else if (watching && n == 0)
    *burst = false;
  return n;
}

}  // namespace

TaskThread::TaskThread(IdleWatch watch)
    : watch_(std::move(watch)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TaskThread::~TaskThread() {
  Stop();
  if (wake_fd_ >= 0)
    close(wake_fd_);
}

void TaskThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ || stopping_)
    return;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  thread_id_ = thread_.get_id();
}

void TaskThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_)
      return;
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // stopped from one of its own tasks
    else
      thread_.join();
  }
  std::vector<Pending> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    dropped.swap(queue_);
  }
}

void TaskThread::Wake() {
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = write(wake_fd_, &one, sizeof(one));
  } while (n < 0 && errno == EINTR);
}

bool TaskThread::PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_)
      return false;
    queue_.push_back(Pending{SteadyNowMs() + std::max<int64_t>(0, delay_ms), next_seq_++, task});
    std::push_heap(queue_.begin(), queue_.end(), [](const Pending& a, const Pending& b) {
      return Later(a.due_ms, a.seq, b.due_ms, b.seq);
    });
  }
  Wake();
  return true;
}

bool TaskThread::RunsTasksOnCurrentThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ && thread_id_ == std::this_thread::get_id();
}

bool TaskThread::HasDueTask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty() && queue_.front().due_ms <= SteadyNowMs();
}

void TaskThread::Run() {
  auto later = [](const Pending& a, const Pending& b) {
    return Later(a.due_ms, a.seq, b.due_ms, b.seq);
  };
  std::unique_lock<std::mutex> lock(mutex_);
  thread_id_ = std::this_thread::get_id();
  bool burst = false;
  for (;;) {
    const int64_t now = SteadyNowMs();
    if (!queue_.empty() && queue_.front().due_ms <= now) {
      std::pop_heap(queue_.begin(), queue_.end(), later);
      CefRefPtr<CefTask> task = std::move(queue_.back().task);
      queue_.pop_back();
      lock.unlock();
      task->Execute();
      task = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_)
      return;
    int64_t timeout_ms = -1;
    if (!queue_.empty())
      timeout_ms = std::min<int64_t>(queue_.front().due_ms - now, std::numeric_limits<int>::max());
    lock.unlock();

    bool ready = false;
    const int fd = watch_.begin ? watch_.begin(&ready) : -1;
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n =
        WaitIdle(fds, fd >= 0 ? 2 : 1, ready, static_cast<int>(timeout_ms), &burst, &spins_);
    if (n > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      while (read(wake_fd_, &count, sizeof(count)) > 0) {
      }
    }
    const bool readable = ready || (fd >= 0 && n > 0 && fds[1].revents != 0);
    if (watch_.end)
      watch_.end(readable);
    lock.lock();
  }
}

}  // namespace cefshim
