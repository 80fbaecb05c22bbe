/*
 * Keeps unanswered calls in a map by id and a list by age, which Add and Take change together
 * under one lock so that every id stands in both.
 */
#include "extension/sdk/open_call_table.h"

#include <string>

#include "ceflib/common/util/events.h"

namespace ipc {

void OpenCallTable::EraseLocked(std::map<int, Entry>::iterator it) {
  // The list node goes first, because erasing the map entry destroys the iterator that points to
  // it.
  order_.erase(it->second.order);
  calls_.erase(it);
}

void OpenCallTable::Add(int callback_id, const void* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = now_();
  auto existing = calls_.find(callback_id);
  if (existing != calls_.end())
    EraseLocked(existing);
  while (!order_.empty()) {
    auto oldest = calls_.find(order_.front());
    const bool too_old = now - oldest->second.added > std::chrono::milliseconds(kMaxOpenCallAgeMs);
    // At 4096 fresh entries one is dropped, leaving 4095, so the new entry brings the table back
    // to 4096.
    if (!too_old && calls_.size() < kMaxOpenCalls)
      break;
    util::SCString("DataHandleServer::AddCallback",
                   "release unanswered " + std::to_string(oldest->first));
    EraseLocked(oldest);
  }
  order_.push_back(callback_id);
  calls_[callback_id] = Entry{callback, now, std::prev(order_.end())};
}

bool OpenCallTable::Take(int callback_id, const void* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(callback_id);
  if (it == calls_.end() || it->second.callback != callback)
    return false;
  EraseLocked(it);
  return true;
}

size_t OpenCallTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

}  // namespace ipc
