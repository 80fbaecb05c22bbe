// SkeinExecutor: the one thread on which every network-library callback of one request
// runs. The library hands runnables to Execute from any thread; the worker runs them in
// order. After Stop, queued and later runnables are destroyed without running.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cronetkit/cronet_c.h"

class SkeinExecutor {
 public:
  SkeinExecutor();
  ~SkeinExecutor();  // Stop, then the library's executor handle goes
  SkeinExecutor(const SkeinExecutor&) = delete;
  SkeinExecutor& operator=(const SkeinExecutor&) = delete;

  // The handle to pass when a request is initialised.
  Cronet_ExecutorPtr GetExecutor() const { return executor_; }
  // Any thread: queues |runnable| (or destroys it at once after Stop).
  void Execute(Cronet_RunnablePtr runnable);
  // Stops and joins the worker. Safe to call twice; never from the worker itself.
  void Stop();

 private:
  void Loop();

  std::mutex mutex_;
  std::deque<Cronet_RunnablePtr> queue_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread worker_;
  Cronet_ExecutorPtr executor_ = nullptr;
};
