// FetchEffectListByIdsTask: one request for the effects named by effect ids ("/v3/effect/list",
// the ids under "effect_ids") or by resource ids ("/v3/effect/listByResourceId", under
// "resource_ids"), each list sent as a JSON array text with `"` and `\` escaped. The effects
// get their local paths and the caller receives the whole response; a failure is 10014 unless
// the attempt gave its own. Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchEffectListByIdsTask : public BaseNetworkTask<model::net::EffectListResponse> {
 public:
  using Response = model::net::EffectListResponse;
  using StringMap = std::map<std::string, std::string>;

  FetchEffectListByIdsTask(std::shared_ptr<EffectConfig> config,
                           std::shared_ptr<std::vector<std::string>> ids,
                           std::string taskFlag,
                           std::shared_ptr<StringMap> extraParams,
                           bool byEffectIds);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getFailCode() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<std::vector<std::string>> ids_;
  std::string taskFlag_;
  std::shared_ptr<StringMap> extraParams_;
  bool byEffectIds_;
};

}  // namespace lookhub::task
