// The effect panel of the effect-platform client: one panel of effects (a named list the
// platform serves). Its Delegate is how the panel answers its owner, an engine wrapper,
// from the platform's threads or at once inside the request.
#pragma once

#include <string>

class EffectPanel {
 public:
  class Delegate {
   public:
    // The effect list of |panel| has been fetched (|success|) or has failed; |result| is the
    // list's JSON text.
    virtual void uniformFetchEffectListCallback(const std::string& panel,
                                                bool success,
                                                const std::string& result,
                                                int callback_id) = 0;
    // The local paths of the asked effects, as JSON text.
    virtual void GetEffectListPathsCallback(const std::string& panel,
                                            const std::string& result,
                                            int callback_id) = 0;

   protected:
    virtual ~Delegate() = default;
  };
};
