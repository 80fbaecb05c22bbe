// What the facade's library installs into the layers it is built over when a program that
// links it starts: the platform's own effect fetcher, which a configuration built without a
// fetcher starts with, and the model configuration's look-up of the disk model store. Those
// layers are built before the fetcher's and the store's classes, so they cannot name them.
//
// Nothing else refers to this file: the library's link options name its one symbol as
// undefined (core/CMakeLists.txt), so every program linking the library keeps it and runs
// the installation before main.
#include <memory>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/platform_effect_fetcher.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/task/effect_fetcher_impl.h"
#include "lookkit/task/model_config_arbiter.h"

namespace {

bool installPlatformServices() {
  lookhub::setPlatformEffectFetcherMaker([](const std::shared_ptr<lookhub::EffectConfig>& config)
                                             -> std::shared_ptr<lookhub::bridge::EffectFetcher> {
    return std::make_shared<lookhub::bridge::EffectFetcherImpl>(config);
  });
  lookhub::task::ModelConfigArbiter::setModelStoreLookup([](const std::string& folder) {
    return std::dynamic_pointer_cast<lookhub::cache::AlgorithmModelCache>(
        lookhub::cache::EffectCacheManager::getInstance().getCache(folder));
  });
  return true;
}

}  // namespace

extern "C" {
extern const bool lookkit_platform_services_installed;
const bool lookkit_platform_services_installed = installPlatformServices();
}
