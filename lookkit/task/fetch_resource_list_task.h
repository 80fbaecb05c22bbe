// FetchResourceListTask: the resource list ("/lumo/resource"; the extra parameters after the
// common ones). One attempt; an answer without its resource_list fails with 10002; the
// caller receives the ResourceListModel as it came. Runs on the configuration's executor;
// delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchResourceListTask : public BaseNetworkTask<model::net::ResourceListResponse> {
 public:
  using Response = model::net::ResourceListResponse;
  using StringMap = std::map<std::string, std::string>;

  FetchResourceListTask(std::shared_ptr<EffectConfig> config,
                        std::shared_ptr<StringMap> extraParams,
                        std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
