// SearchEffectTask: the effects of a panel matching a keyword ("/search"; "panel",
// "keyword", "cursor", "count", then the extra parameters). One attempt; the effects, the
// collection and the bound effects get their local paths and panel; an answer without
// effects fails with 10014. Runs on the configuration's executor; delivers on the main
// looper.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class SearchEffectTask : public BaseNetworkTask<model::net::SearchEffectResponse> {
 public:
  using Response = model::net::SearchEffectResponse;
  using StringMap = std::map<std::string, std::string>;

  SearchEffectTask(std::shared_ptr<EffectConfig> config,
                   std::string panel,
                   std::string keyword,
                   int32_t count,
                   int32_t cursor,
                   std::shared_ptr<StringMap> extraParams,
                   std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getFailCode() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::string panel_;
  std::string keyword_;
  int32_t count_;
  int32_t cursor_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
