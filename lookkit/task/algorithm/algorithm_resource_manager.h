// AlgorithmResourceManager: how a host switches model resolution on. initialize wires the
// configuration's disk model store, the host's built-in model folder and a finder for the
// host's effect engine (the resource_finder functions) together, installs the host's
// requirements peeker, and puts the models-then-effect fetcher into the configuration, so
// that every effect download through the facade brings the effect's models up to date
// first. It also starts the fetch of the server's model list for business 0.
//
// Threads: any; its state sits in shared holders (the installed finder, the peeker).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/util/requirement_resource_mapper.h"
#include "lookkit/task/algorithm/algorithm_model_resource_finder.h"

namespace lookhub::algorithm {

// The host's requirements peeker: it maps |count| requirement texts (valid for the call
// only) to model names, storing an array of texts and its length; its result is ignored.
typedef int32_t (*RequirementsPeekerFunction)(const char** requirements,
                                              int32_t count,
                                              char*** names,
                                              int32_t* nameCount);
// Frees what the peeker stored, once its names were copied.
typedef void (*PeekResultReleaserFunction)(char** names, int32_t nameCount);

// The finder the resource_finder functions ask; empty until initialize.
tessel::foundation::concurrent::SharedReference<std::shared_ptr<AlgorithmModelResourceFinder>>&
algorithmResourceFinder();

class AlgorithmResourceManager {
 public:
  static constexpr const char* TAG = "AlgorithmResourceManager";
  static AlgorithmResourceManager& getInstance();

  // |peeker| is a RequirementsPeekerFunction and |releaser| a PeekResultReleaserFunction
  // (may be null), passed as the host gave them. May run again: each run makes a new
  // built-in folder, finder and fetcher and replaces the peeker; the store of the same
  // algorithm folder is shared.
  void initialize(std::shared_ptr<EffectConfig> config,
                  void* peeker,
                  const std::optional<std::string>& assetRoot,
                  void* releaser);
  // Installs the adapter over the host's peeker as the requirement mapper's peeker; a null
  // peeker removes the installed one.
  void setEffectRequirementsPeeker(void* peeker, void* releaser);
  // A finder and a peeker are installed.
  bool hasInitialized() const;

  // The mapper's peeker over a host's peeker: none for no requirements; the names the host
  // stored, a null entry as "" (none stored: an empty list); then the host's releaser.
  static RequirementResourceMapper::Peeker adaptPeeker(RequirementsPeekerFunction peeker,
                                                       PeekResultReleaserFunction releaser);

 private:
  AlgorithmResourceManager() = default;
};

}  // namespace lookhub::algorithm
