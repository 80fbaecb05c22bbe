/*
 * Names are normalised before they reach the map, and each change of the map holds registering_,
 * so the lookup and insert in getOrCreateCache cannot interleave with setCache or clearCache.
 */
#include "lookkit/storage/effect_cache_manager.h"

#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::cache {

EffectCacheManager& EffectCacheManager::getInstance() {
  static EffectCacheManager* instance = new EffectCacheManager();
  return *instance;
}

void EffectCacheManager::setCache(const std::string& name, std::shared_ptr<ICache> cache) {
  // Locals are destroyed in reverse order, so a cache whose last reference this holds is destroyed
  // with registering_ already free.
  std::optional<std::shared_ptr<ICache>> replaced;  // released after the lock
  std::lock_guard<std::mutex> lock(registering_);
  replaced = caches_.put(util::FolderPaths::normalise(name), std::move(cache));
}

std::shared_ptr<ICache> EffectCacheManager::getCache(const std::string& name) {
  if (name.empty())
    return nullptr;
  return caches_.get(util::FolderPaths::normalise(name)).value_or(nullptr);
}

std::shared_ptr<ICache> EffectCacheManager::getOrCreateCache(
    const std::string& name,
    const std::function<std::shared_ptr<ICache>()>& make) {
  if (name.empty())
    return nullptr;
  const std::string key = util::FolderPaths::normalise(name);
  std::lock_guard<std::mutex> lock(registering_);
  // A name registered with a null cache counts as unregistered here, so make runs and its result
  // takes the place. If make throws, the map stays as it was.
  if (std::shared_ptr<ICache> registered = caches_.get(key).value_or(nullptr))
    return registered;
  std::shared_ptr<ICache> made = make();
  caches_.put(key, made);
  return made;
}

void EffectCacheManager::clearCache(const std::string& name) {
  std::optional<std::shared_ptr<ICache>> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(registering_);
  dropped = caches_.remove(util::FolderPaths::normalise(name));
}

}  // namespace lookhub::cache
