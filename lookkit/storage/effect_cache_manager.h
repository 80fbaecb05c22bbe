// EffectCacheManager: the process-wide registry of named caches. The facade registers the
// effect store here under its folder; tasks, repositories and downloads look caches up by
// name. Names are folder paths compared in their normalised form (util/folder_paths.h), so
// "x/fx/" and "x//fx" find what "x/fx" registered. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/storage/cache.h"

namespace lookhub::cache {

class EffectCacheManager {
 public:
  // The one instance, made on first use and never destroyed.
  static EffectCacheManager& getInstance();

  // Registers `cache` (possibly none) under `name`, replacing an earlier registration.
  void setCache(const std::string& name, std::shared_ptr<ICache> cache);
  // None for the empty name and for a name not registered.
  std::shared_ptr<ICache> getCache(const std::string& name);
  // The cache registered under `name`; when there is none, the one `make` gives, registered
  // there. One step with respect to every other registration, so callers racing on one name
  // share one cache. `make` must not register caches. None for the empty name.
  std::shared_ptr<ICache> getOrCreateCache(const std::string& name,
                                           const std::function<std::shared_ptr<ICache>()>& make);
  // Drops the registration only; the cache and its files stay.
  void clearCache(const std::string& name);

 private:
  EffectCacheManager() = default;
  // Held by every change of the registrations; lookups take only the map's own lock.
  std::mutex registering_;
  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<ICache>> caches_;
};

}  // namespace lookhub::cache
