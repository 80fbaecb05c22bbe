// LiveLink: lets tasks posted from other threads reach an object without holding a
// reference on it. The object makes one, hands copies of the shared_ptr to its tasks and
// cuts it first thing in its destructor; a task's Run then finds nothing. Run holds the
// link's lock while its function runs, so Cut waits for a Run in progress on another
// thread (never call Cut from inside Run).
#pragma once

#include <mutex>

namespace comm {

template <typename Target>
class LiveLink {
 public:
  explicit LiveLink(Target* target) : target_(target) {}

  // Calls |function|(target) when the target is still there.
  template <typename Function>
  void Run(Function function) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_)
      function(target_);
  }

  void Cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Target* target_;
};

}  // namespace comm
