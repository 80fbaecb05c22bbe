/*
 * Keeps one process-wide maker that is set once the library linking it starts and read on every
 * request for a fetcher; until then, callers get null and no error.
 */
#include "lookkit/exec/platform_effect_fetcher.h"

#include "lookkit/foundation/concurrent/shared_reference.h"

namespace lookhub {
namespace {

tessel::foundation::concurrent::SharedReference<EffectFetcherMaker>& maker() {
  static auto* installed =
      new tessel::foundation::concurrent::SharedReference<EffectFetcherMaker>();
  return *installed;
}

}  // namespace

void setPlatformEffectFetcherMaker(EffectFetcherMaker made) {
  maker().set(std::move(made));
}

std::shared_ptr<bridge::EffectFetcher> makePlatformEffectFetcher(
    const std::shared_ptr<EffectConfig>& config) {
  // The local copy keeps the tested maker and the called one the same if another thread replaces
  // it.
  const EffectFetcherMaker make = maker().get();
  return make ? make(config) : nullptr;
}

}  // namespace lookhub
