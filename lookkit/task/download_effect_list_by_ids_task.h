// DownloadEffectListByIdsTask: asks the effect service for the records of a list of effect
// ids ("/v3/effect/list", the ids as a JSON array in "effect_ids") and lays each returned
// effect out in the effect folder (effectDir/id.zip, effectDir/id) before the list reaches
// the listener. Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class DownloadEffectListByIdsTask : public BaseNetworkTask<model::net::EffectListResponse> {
 public:
  using StringMap = std::map<std::string, std::string>;

  DownloadEffectListByIdsTask(std::shared_ptr<EffectConfig> effectConfig,
                              std::shared_ptr<std::vector<std::string>> effectIds,
                              std::shared_ptr<StringMap> extraParams,
                              std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<model::net::EffectListResponse>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<std::vector<std::string>> effectIds_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
