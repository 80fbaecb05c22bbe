// ModFavoriteTask: adds the effects to the user's favourites of a panel, or removes them
// (a POST to "/v3/effect/favorite" in JSON form: the common parameters, "panel" when given,
// "effect_ids" as a JSON array text, "type" 1 to add or 0 to remove, then the extra
// parameters). One attempt; the caller receives the ids it sent. Runs on the configuration's
// executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class ModFavoriteTask : public BaseNetworkTask<model::net::ModfifyFavoriteResponse> {
 public:
  using Response = model::net::ModfifyFavoriteResponse;
  using StringMap = std::map<std::string, std::string>;
  using Ids = std::shared_ptr<std::vector<std::string>>;

  ModFavoriteTask(std::shared_ptr<EffectConfig> config,
                  std::optional<std::string> panel,
                  std::string taskFlag,
                  Ids effectIds,
                  std::shared_ptr<StringMap> extraParams,
                  bool isFavorite);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> panel_;
  std::string taskFlag_;
  Ids effectIds_;
  std::shared_ptr<StringMap> extraParams_;
  bool isFavorite_;
};

}  // namespace lookhub::task
