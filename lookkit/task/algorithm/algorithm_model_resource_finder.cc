/*
 * Answers model lookups for the effect engine by running the base class's checked lookup for
 * business 0, with its own rule for built-in models: they sit at the asset root instead of under
 * "model/".
 */
#include "lookkit/task/algorithm/algorithm_model_resource_finder.h"

#include <cstdint>

namespace lookhub::algorithm {

AlgorithmModelResourceFinder::AlgorithmModelResourceFinder(
    std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
    std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener)
    : AlgorithmResourceFinder(std::move(algorithmModelCache),
                              std::move(builtInResourceManager),
                              std::move(modelDownloadEventListener)) {}

AlgorithmResourceFinder::Text AlgorithmModelResourceFinder::findResourceUri(
    const std::string& name) {
  // The first false selects the base class's lookup; true would call this override again and
  // recurse without end. The base lookup still reaches the two built-in overrides below through
  // virtual calls.
  return lookUpChecked(TAG, name, 0, false, false);
}

std::string AlgorithmModelResourceFinder::getBuiltInResourceUrl(const std::string& name) {
  return "file://" + builtInResourceManager_->getBuiltInModelPath(name);
}

int64_t AlgorithmModelResourceFinder::getEffectHandle() {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(effectHandle_->get()));
}

bool AlgorithmModelResourceFinder::isExactBuiltInResource(const std::string& name) {
  return builtInResourceManager_->exists(name);
}

}  // namespace lookhub::algorithm
