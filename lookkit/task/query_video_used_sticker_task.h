// QueryVideoUsedStickerTask: the stickers the user has used in videos ("/user/usedSticker";
// the extra parameters after the common ones). One attempt; the effects and the collection
// get their local paths and the caller receives the whole response, an empty list included
// (10003 is the code of an answer without payload). Runs on the configuration's executor;
// delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class QueryVideoUsedStickerTask : public BaseNetworkTask<model::net::EffectListResponse> {
 public:
  using Response = model::net::EffectListResponse;
  using StringMap = std::map<std::string, std::string>;

  QueryVideoUsedStickerTask(std::shared_ptr<EffectConfig> config,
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
  std::shared_ptr<StringMap> extraParams_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
