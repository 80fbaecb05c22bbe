/*
 * Tracks which threads are inside a callback as a list of visits, each stamped with the generation
 * current when it entered. Set raises the generation and sleeps on left_, which Leave signals.
 */
#include "platform/tarn/src/callback_gate.h"

#include <algorithm>

namespace tarn {

void CallbackGate::Set(IDeviceManagerCallback* callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (callback == callback_)
    return;
  callback_ = callback;
  uint64_t generation = ++generation_;
  // Waiting releases mutex_, so visitors can get through Leave. When the generation goes from 4 to
  // 5, a thread entering the new callback is stamped 5 and does not prolong the wait.
  left_.wait(lock, [&] { return !OthersInsideBefore(generation); });
}

IDeviceManagerCallback* CallbackGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (callback_)
    inside_.push_back({generation_, std::this_thread::get_id()});
  return callback_;
}

void CallbackGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto self = std::this_thread::get_id();
    // The innermost visit of this thread is the last one it added.
    auto it = std::find_if(inside_.rbegin(), inside_.rend(),
                           [&](const Visit& v) { return v.thread == self; });
    if (it != inside_.rend())
      inside_.erase(std::next(it).base());
  }
  left_.notify_all();
}

bool CallbackGate::OthersInsideBefore(uint64_t generation) const {
  auto self = std::this_thread::get_id();
  return std::any_of(inside_.begin(), inside_.end(),
                     [&](const Visit& v) { return v.generation < generation && v.thread != self; });
}

}  // namespace tarn
