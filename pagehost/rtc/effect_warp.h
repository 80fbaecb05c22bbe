// One effect of an effect panel (its resource, downloaded on request). Its Delegate hears
// how a download goes.
#pragma once

#include <string>

class EffectWarp {
 public:
  class Delegate {
   public:
    // Status: 1 done (progress 1.0), 2 in progress (the platform's progress), 0 failed
    // (progress 0.0).
    virtual void FetchResourceCallback(const std::string& panel,
                                       const std::string& effect_id,
                                       double progress,
                                       int status,
                                       int callback_id) = 0;

   protected:
    virtual ~Delegate() = default;
  };
};
