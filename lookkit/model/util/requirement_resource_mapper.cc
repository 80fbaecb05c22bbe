/*
 * Passes requirements to the host's peeker through one process-wide mapper.
 */
#include "lookkit/model/util/requirement_resource_mapper.h"

namespace lookhub::algorithm {

RequirementResourceMapper& RequirementResourceMapper::getInstance() {
  static RequirementResourceMapper* instance = new RequirementResourceMapper();
  return *instance;
}

RequirementResourceMapper::Names RequirementResourceMapper::peekResourcesNeededByRequirements(
    const Names& requirements) const {
  // The local copy keeps the function alive if another thread replaces it during the call.
  const Peeker peeker = nativePeeker_.get();
  return peeker ? peeker(requirements) : nullptr;
}

}  // namespace lookhub::algorithm
