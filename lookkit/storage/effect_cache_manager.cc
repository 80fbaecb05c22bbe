#include "lookkit/storage/effect_cache_manager.h"

#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::cache {

EffectCacheManager& EffectCacheManager::getInstance() {
  static EffectCacheManager* instance = new EffectCacheManager();
  return *instance;
}

void EffectCacheManager::setCache(const std::string& name, std::shared_ptr<ICache> cache) {
  caches_.put(util::FolderPaths::normalise(name), std::move(cache));
}

std::shared_ptr<ICache> EffectCacheManager::getCache(const std::string& name) {
  if (name.empty())
    return nullptr;
  return caches_.get(util::FolderPaths::normalise(name)).value_or(nullptr);
}

void EffectCacheManager::clearCache(const std::string& name) {
  caches_.remove(util::FolderPaths::normalise(name));
}

}  // namespace lookhub::cache
