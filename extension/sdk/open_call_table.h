// The open calls of one request handler: callback ids of calls handed to an extension and
// not yet answered, each with the identity of its callback object.
//
// The table only says which calls may still be answered to the page; it never owns a
// callback (a callback lives until its extension answers, see ExtensionMethodCallback).
// It is bounded: beyond kMaxOpenCalls entries, or after kMaxOpenCallAgeMs, the oldest
// entry is forgotten and logged, and a repeated id forgets the earlier call. A forgotten
// call's late answer is not sent, since its id may belong to a newer call by then.
// Any thread; every operation takes the table's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace ipc {

class OpenCallTable {
 public:
  static constexpr size_t kMaxOpenCalls = 4096;
  static constexpr int64_t kMaxOpenCallAgeMs = 30 * 60 * 1000;
  using Clock = std::chrono::steady_clock;

  // Records the call of |callback_id| answered through |callback|.
  void Add(int callback_id, const void* callback);
  // Removes the entry of |callback_id| when it still holds |callback|; whether it did (the
  // answer then belongs to the page).
  bool Take(int callback_id, const void* callback);
  size_t size() const;

  // For tests: the clock that ages the table.
  void SetNowForTesting(Clock::time_point (*now)()) { now_ = now; }

 private:
  struct Entry {
    const void* callback;
    Clock::time_point added;
    std::list<int>::iterator order;
  };

  void EraseLocked(std::map<int, Entry>::iterator it);

  mutable std::mutex mutex_;
  std::map<int, Entry> calls_;
  std::list<int> order_;  // callback ids, oldest first
  Clock::time_point (*now_)() = &Clock::now;
};

}  // namespace ipc
