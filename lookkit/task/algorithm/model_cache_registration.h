// The disk model store of a configuration: the AlgorithmModelCache registered in the cache
// registry under its algorithm folder, or a new one (journal version from its SDK version)
// registered there. Every model component of one folder shares the one store. Any thread.
#pragma once

#include <memory>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/storage/algorithm_model_cache.h"

namespace lookhub::algorithm {

std::shared_ptr<cache::AlgorithmModelCache> registeredModelCache(
    const EffectConfig& config,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager);

}  // namespace lookhub::algorithm
