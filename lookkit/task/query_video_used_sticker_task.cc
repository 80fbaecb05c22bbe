/*
 * Asks for the used stickers and hands the whole parsed response to the caller. buildRequest forms
 * the query from the configuration and the extra parameters, and onSuccess fills in the paths
 * before it delivers. Both read the configuration that the constructor stored.
 */
#include "lookkit/task/query_video_used_sticker_task.h"

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// The base is initialised before the members, so *config is read before config is moved away;
// config must not be null. taskFlag goes to the base without a move because this class keeps it
// too.
QueryVideoUsedStickerTask::QueryVideoUsedStickerTask(std::shared_ptr<EffectConfig> config,
                                                     std::shared_ptr<StringMap> extraParams,
                                                     std::string taskFlag)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      extraParams_(std::move(extraParams)),
      taskFlag_(std::move(taskFlag)) {}

int32_t QueryVideoUsedStickerTask::getFailCode() {
  return ErrorConstants::CODE_EFFECT_NULL;
}

std::shared_ptr<bridge::network::NetRequest> QueryVideoUsedStickerTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_USED_STICKER);
}

void QueryVideoUsedStickerTask::onSuccess(int64_t /*startTime*/,
                                          int64_t /*responseTime*/,
                                          int64_t /*parseTime*/,
                                          const std::shared_ptr<Response>& envelope) {
  // Paths are set before delivery because the receiver gets this same envelope. Unlike
  // SearchEffectTask, this override does not go on to BaseNetworkTask::onSuccess.
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_effect_list());
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_collection_list());
  deliverSuccess(config_->callbackManager(), taskFlag_, envelope);
}

}  // namespace lookhub::task
