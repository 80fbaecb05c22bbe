// Delivers the manager's own notices (log lines, device errors) on a tarn thread, in the
// order they were posted, so no callback ever runs on the caller's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarn {

class EventThread {
 public:
  EventThread() = default;
  ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // Queues |task|, starting the thread when none runs.
  void Post(std::function<void()> task);
  // Runs what is queued, then ends the thread (it is left to finish by itself when called
  // from a task).
  void Stop();

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<Queue> queue);

  std::mutex mutex_;
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace tarn
