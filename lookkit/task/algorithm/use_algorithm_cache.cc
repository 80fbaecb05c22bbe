#include "lookkit/task/algorithm/use_algorithm_cache.h"

namespace lookhub::algorithm {

UseAlgorithmCache& UseAlgorithmCache::getInstance() {
  static auto* instance = new UseAlgorithmCache();
  return *instance;
}

}  // namespace lookhub::algorithm
