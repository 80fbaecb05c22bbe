// ListenerSet: listeners registered by raw pointer and called from other threads.
//
// Once Remove returns, the listener is never called again: Remove waits for a delivery in
// progress on another thread, and a delivery checks each listener is still registered
// just before calling it. A Remove made from inside a delivery, on the delivering thread,
// does not wait for itself. Deliveries run one at a time; a listener may Add or Remove
// (itself or another) while it is being called.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace comm {

template <typename Listener>
class ListenerSet {
 public:
  void Add(Listener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
      listeners_.push_back(listener);
  }

  void Remove(Listener* listener) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener),
                       listeners_.end());
    }
    std::lock_guard<std::recursive_mutex> wait_for_delivery(delivery_mutex_);
  }

  // Forgets every listener without waiting (for the owner's own end).
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.clear();
  }

  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.empty();
  }

  // Calls |call|(listener) for each listener still registered when its turn comes.
  template <typename Call>
  void ForEach(Call call) {
    std::lock_guard<std::recursive_mutex> delivering(delivery_mutex_);
    std::vector<Listener*> listeners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners = listeners_;
    }
    for (Listener* listener : listeners) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
          continue;
      }
      call(listener);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::recursive_mutex delivery_mutex_;
  std::vector<Listener*> listeners_;
};

}  // namespace comm
