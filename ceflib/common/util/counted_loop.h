// A named worker loop that counts the tasks it has not finished, so an orderly exit (or a
// test) can wait until everything handed to it has been sent. Created on first post.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/girder/event_loop.h"

namespace util {

class CountedLoop {
 public:
  explicit CountedLoop(std::string name) : name_(std::move(name)) {}

  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loop_)
      loop_ = std::make_unique<girder::EventLoop>(name_, 1);
    pending_++;
    loop_->Post([this, task = std::move(task)] {
      task();
      std::lock_guard<std::mutex> done(mutex_);
      pending_--;
      idle_.notify_all();
    });
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::string name_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int pending_ = 0;
  std::unique_ptr<girder::EventLoop> loop_;
};

}  // namespace util
