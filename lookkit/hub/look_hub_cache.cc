#include <memory>

#include "lookkit/exec/effect_config.h"
#include "lookkit/storage/effect_disk_lru_cache.h"

namespace lookhub {

// The effect store over the configuration's effect folder.
std::shared_ptr<cache::ICache> makeEffectCache(const std::shared_ptr<EffectConfig>& config) {
  return std::make_shared<cache::EffectDiskLruCache>(config);
}

}  // namespace lookhub
