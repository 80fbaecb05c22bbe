// The platform's own effect fetcher, the one a configuration built without a fetcher starts
// with. Its class belongs to the facade's library, which is built over the configuration's,
// so that library installs the maker when a program linking it starts (look_hub_startup.cc);
// in a program of the lower layers alone no maker is installed and configurations start with
// an empty holder. Any thread.
#pragma once

#include <functional>
#include <memory>

namespace lookhub {

class EffectConfig;
namespace bridge {
class EffectFetcher;
}

using EffectFetcherMaker =
    std::function<std::shared_ptr<bridge::EffectFetcher>(const std::shared_ptr<EffectConfig>&)>;

// Replaces the maker; an empty one makes no fetcher.
void setPlatformEffectFetcherMaker(EffectFetcherMaker maker);

// A new platform fetcher over the configuration, or none while no maker is installed.
std::shared_ptr<bridge::EffectFetcher> makePlatformEffectFetcher(
    const std::shared_ptr<EffectConfig>& config);

}  // namespace lookhub
