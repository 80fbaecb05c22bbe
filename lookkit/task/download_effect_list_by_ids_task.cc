/*
 * Turns a list of effect ids into one request and gives the returned effects their places on disk.
 * buildRequest assembles the parameters, and onSuccess works on the parsed response before the
 * base class takes over again.
 */
#include "lookkit/task/download_effect_list_by_ids_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

DownloadEffectListByIdsTask::DownloadEffectListByIdsTask(
    std::shared_ptr<EffectConfig> effectConfig,
    std::shared_ptr<std::vector<std::string>> effectIds,
    std::shared_ptr<StringMap> extraParams,
    std::string taskFlag)
    : BaseNetworkTask(*effectConfig, std::move(taskFlag)),
      effectConfig_(std::move(effectConfig)),
      effectIds_(std::move(effectIds)),
      extraParams_(std::move(extraParams)) {}

std::shared_ptr<bridge::network::NetRequest> DownloadEffectListByIdsTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*effectConfig_);
  recipe::mergeExtra(params, extraParams_);
  // With no id list or no JSON converter configured, the ids are left out and the request is still
  // built.
  if (effectIds_ && effectConfig_->get_jsonConverter())
    params.put(EffectConfig::KEY_EFFECT_IDS, util::toJsonIdArray(*effectIds_));
  return recipe::getRequest(*effectConfig_, params, NetConstants::PATH_EFFECT_LIST);
}

void DownloadEffectListByIdsTask::onSuccess(
    int64_t startTime,
    int64_t responseTime,
    int64_t parseTime,
    const std::shared_ptr<model::net::EffectListResponse>& envelope) {
  // Has to precede the base call, which is given the same envelope: the effects must carry their
  // paths by then.
  util::EffectUtils::setEffectPath(effectConfig_->get_effectDir(), envelope->getResponseData());
  BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
}

}  // namespace lookhub::task
