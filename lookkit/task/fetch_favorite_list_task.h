// FetchFavoriteListTask: the user's favourites of a panel ("/v3/effect/my"; "panel" when
// given, then the extra parameters), attempted up to the configuration's retry count. The
// effects and the collection get their local paths and the caller receives the response.
// Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchFavoriteListTask : public BaseNetworkTask<model::net::FetchFavoriteListResponse> {
 public:
  using Response = model::net::FetchFavoriteListResponse;
  using StringMap = std::map<std::string, std::string>;

  FetchFavoriteListTask(std::shared_ptr<EffectConfig> config,
                        std::optional<std::string> panel,
                        std::string taskFlag,
                        std::shared_ptr<StringMap> extraParams);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getRetryCount() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> panel_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
