// RequirementResourceMapper: the bridge to the host's requirements peeker, which maps an
// effect's algorithm requirements to the model names they need. Empty until a peeker is
// installed; any thread may install one or ask it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lookkit/foundation/concurrent/shared_reference.h"

namespace lookhub::algorithm {

class RequirementResourceMapper {
 public:
  using Names = std::shared_ptr<std::vector<std::string>>;
  using Peeker = std::function<Names(const Names& requirements)>;
  using PeekerHolder = tessel::foundation::concurrent::SharedReference<Peeker>;

  static RequirementResourceMapper& getInstance();

  // Replaces the installed peeker; an empty function removes it.
  void set_nativePeeker(Peeker peeker) { nativePeeker_.set(std::move(peeker)); }
  Peeker get_nativePeeker() const { return nativePeeker_.get(); }
  // The shared holder the installed peeker lives in, which the function table hands out.
  PeekerHolder& get_nativePeekerHolder() { return nativePeeker_; }

  // The installed peeker's answer; absent when none is installed.
  Names peekResourcesNeededByRequirements(const Names& requirements) const;

 private:
  RequirementResourceMapper() = default;
  PeekerHolder nativePeeker_;
};

}  // namespace lookhub::algorithm
