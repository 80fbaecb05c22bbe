#include "lookkit/task/algorithm/model_cache_registration.h"

#include "lookkit/storage/effect_cache_manager.h"

namespace lookhub::algorithm {

std::shared_ptr<cache::AlgorithmModelCache> registeredModelCache(
    const EffectConfig& config,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager) {
  cache::EffectCacheManager& registry = cache::EffectCacheManager::getInstance();
  const std::string& folder = config.get_algorithmDir();
  auto make = [&]() -> std::shared_ptr<cache::AlgorithmModelCache> {
    return std::make_shared<cache::AlgorithmModelCache>(
        folder, cache::AlgorithmModelCache::versionOf(config.get_sdkVersion()),
        builtInResourceManager);
  };
  // Looked up and registered in one step: components of one folder starting at once must
  // not each open a store over the same journal.
  if (auto found = std::dynamic_pointer_cast<cache::AlgorithmModelCache>(
          registry.getOrCreateCache(folder, make)))
    return found;
  // A cache of another kind held the folder's name: the model store takes it over.
  auto made = make();
  registry.setCache(folder, made);
  return made;
}

}  // namespace lookhub::algorithm
