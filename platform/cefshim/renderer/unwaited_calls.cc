#include "renderer/unwaited_calls.h"

#include <iterator>

namespace cefshim {

namespace {

// Whether call id |a| came before |b| (ids wrap).
bool Before(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

bool UnwaitedCalls::StopWaiting(uint32_t call_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (any_answered_ && !Before(last_answered_, call_id))
    return false;
  unwaited_.insert(call_id);
  return true;
}

bool UnwaitedCalls::Answer(uint32_t call_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool unwaited = unwaited_.erase(call_id) != 0;
  any_answered_ = true;
  last_answered_ = call_id;
  // Ids the browser gave up on that never reached this pagehost (sent to one that ended)
  // came before this one: nothing will answer them.
  for (auto it = unwaited_.begin(); it != unwaited_.end();)
    it = Before(*it, call_id) ? unwaited_.erase(it) : std::next(it);
  return !unwaited;
}

}  // namespace cefshim
