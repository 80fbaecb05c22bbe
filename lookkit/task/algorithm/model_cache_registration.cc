#include "lookkit/task/algorithm/model_cache_registration.h"

#include "lookkit/storage/effect_cache_manager.h"

namespace lookhub::algorithm {

std::shared_ptr<cache::AlgorithmModelCache> registeredModelCache(
    const EffectConfig& config,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager) {
  cache::EffectCacheManager& registry = cache::EffectCacheManager::getInstance();
  const std::string& folder = config.get_algorithmDir();
  if (auto found = std::dynamic_pointer_cast<cache::AlgorithmModelCache>(registry.getCache(folder)))
    return found;
  auto made = std::make_shared<cache::AlgorithmModelCache>(
      folder, cache::AlgorithmModelCache::versionOf(config.get_sdkVersion()),
      std::move(builtInResourceManager));
  registry.setCache(folder, made);
  return made;
}

}  // namespace lookhub::algorithm
