// What the facade's library installs into the layers it is built over when a program that
// links it starts: the platform's own effect fetcher, which a configuration built without a
// fetcher starts with. The configuration lies below the tasks, so it cannot name the
// fetcher's class.
//
// Nothing else refers to this file: the library's link options name its one symbol as
// undefined (hub/CMakeLists.txt), so every program linking the library keeps it and runs
// the installation before main.
#include <memory>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/platform_effect_fetcher.h"
#include "lookkit/task/effect_fetcher_impl.h"

namespace {

bool installPlatformServices() {
  lookhub::setPlatformEffectFetcherMaker([](const std::shared_ptr<lookhub::EffectConfig>& config)
                                             -> std::shared_ptr<lookhub::bridge::EffectFetcher> {
    return std::make_shared<lookhub::bridge::EffectFetcherImpl>(config);
  });
  return true;
}

}  // namespace

extern "C" {
extern const bool lookkit_platform_services_installed;
const bool lookkit_platform_services_installed = installPlatformServices();
}
