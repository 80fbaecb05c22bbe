/*
 * Builds the effect cache as a disk LRU cache in the config's effect directory, limited to
 * 838860800 bytes, which is 800 MiB.
 */
#include <memory>

#include "lookkit/core/effect_config.h"
#include "lookkit/storage/disk_lru_cache_impl.h"

namespace lookhub {

// The effect cache's size limit.
constexpr int64_t kEffectCacheBytes = 838860800;

std::shared_ptr<cache::ICache> makeEffectCache(const std::shared_ptr<EffectConfig>& config) {
  return std::make_shared<cache::DiskLruCacheImpl>(config->get_effectDir(), 1, 1,
                                                   kEffectCacheBytes);
}

}  // namespace lookhub
