/*
 * Shares one process-wide flag holder, which callers fetch or replace under a mutex that guards
 * which holder is current.
 */
#include "lookkit/task/algorithm/use_algorithm_cache.h"

#include <utility>

namespace lookhub::algorithm {

UseAlgorithmCache& UseAlgorithmCache::getInstance() {
  static auto* instance = new UseAlgorithmCache();
  return *instance;
}

std::shared_ptr<UseAlgorithmCache::Flag> UseAlgorithmCache::get_useCache() const {
  std::lock_guard<std::mutex> hold(lock_);
  return useCache_;
}

void UseAlgorithmCache::set_useCache(std::shared_ptr<Flag> holder) {
  if (!holder)
    return;
  std::lock_guard<std::mutex> hold(lock_);
  // The old holder moves into the parameter, which is destroyed after the lock is released.
  useCache_.swap(holder);
}

}  // namespace lookhub::algorithm
