// One delivery thread with a FIFO of tasks: the engine's events reach the handler here,
// in the order they were posted, never on the caller's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vela {

class EventQueue {
 public:
  EventQueue();
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Ignored once stopped.
  void Post(std::function<void()> task);
  // True when every task posted before the call has run; false after timeoutMs.
  bool WaitIdle(int timeoutMs);
  // Drops what is still queued and ends the thread: joined, or detached when called on
  // the queue's own thread (the running task then returns into a loop that ends; the
  // loop's state outlives this object).
  void Stop();
  bool OnQueueThread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool running_task = false;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace vela
