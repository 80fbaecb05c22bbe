// BuildEffectChannelResponse: turns one panel's channel model, as the service sends it or as
// the disk cache returns it, into the channel response the platform delivers: categories,
// front and rear effects and grouping effects resolved from ids to the effect objects
// themselves (shared, never copied), and, for a list from the network, every effect's local
// paths and panel. It changes the channel model it is given; runs on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "lookkit/model/records.h"

namespace lookhub::model::util {

class BuildEffectChannelResponse {
 public:
  static constexpr const char* TAG = "BuildEffectChannelResponse";

  BuildEffectChannelResponse(std::string panel, std::string effectDir, bool fromCache)
      : panel_(std::move(panel)), effectDir_(std::move(effectDir)), fromCache_(fromCache) {}

  // Never empty. A grouping effect of the channel's effect list is never linked as anyone's
  // child, so no effect ends up among its own descendants.
  std::shared_ptr<EffectChannelResponse> buildChannelResponse(EffectChannelModel& channel) const;

 private:
  std::string panel_;
  std::string effectDir_;
  bool fromCache_;
};

}  // namespace lookhub::model::util
