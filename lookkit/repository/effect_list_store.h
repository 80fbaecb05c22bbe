// EffectListStore: the facade's current effect channel, the panel list that a fetch stored
// last; a response with every field at its default until then. Any thread may read or
// replace it.
#pragma once

#include <memory>

#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/records.h"

namespace lookhub::repository {

class EffectListStore {
 public:
  using Channel = std::shared_ptr<model::EffectChannelResponse>;

  EffectListStore() : currentEffectChannel_(std::make_shared<model::EffectChannelResponse>()) {}

  Channel getCurrentEffectChannel() const { return currentEffectChannel_.get(); }
  void setCurrentEffectChannel(Channel channel) { currentEffectChannel_.set(std::move(channel)); }

 private:
  tessel::foundation::concurrent::SharedReference<Channel> currentEffectChannel_;
};

}  // namespace lookhub::repository
