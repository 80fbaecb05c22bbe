/*
 * Defines how a local and server record pair compares, hashes and prints, and a process-wide cache
 * whose operations do no more than count build calls.
 */
#include "lookkit/task/algorithm_model_info_memory_cache.h"

#include "lookkit/runtime/value_hash.h"

namespace lookhub::algorithm {

bool ModelInfoCache::equals(const core::Object* other) const {
  if (other == this)
    return true;
  // A null or differently typed object makes the cast yield null, so the answer is false.
  const auto* that = dynamic_cast<const ModelInfoCache*>(other);
  return that && that->localModelInfo_ == localModelInfo_ &&
         that->serverModelInfo_ == serverModelInfo_;
}

int32_t ModelInfoCache::hashCode() const {
  // Hashes the same two addresses that equals compares, so equal pairs hash alike; replacing a
  // record through a setter changes the hash.
  return core::combineHash(core::identityHash(localModelInfo_.get()),
                           core::identityHash(serverModelInfo_.get()));
}

std::string ModelInfoCache::toString() const {
  return "ModelInfoCache(localModelInfo=" +
         (localModelInfo_ ? localModelInfo_->toString() : std::string("null")) +
         ", serverModelInfo=" + core::identityText(serverModelInfo_.get()) + ")";
}

AlgorithmModelInfoMemoryCache& AlgorithmModelInfoMemoryCache::getInstance() {
  static AlgorithmModelInfoMemoryCache* instance = new AlgorithmModelInfoMemoryCache();
  return *instance;
}

// The cache serves the Android platform type only (util::PlatformUtil::getPlatformType is PC
// here): every operation returns at once and no model is ready.
void AlgorithmModelInfoMemoryCache::buildCache(const std::shared_ptr<model::LoadedModelList>&,
                                               const std::shared_ptr<cache::AlgorithmModelCache>&) {
  // Only the counter moves: the built flag stays false, so hasBuiltCache still answers false after
  // any number of calls.
  ++buildCalls_;
}

bool AlgorithmModelInfoMemoryCache::isModelReady(const std::optional<std::string>&) const {
  return false;
}

void AlgorithmModelInfoMemoryCache::writeModelInfo(
    const std::shared_ptr<model::algorithm::ModelInfo>&) {}

}  // namespace lookhub::algorithm
