/*
 * Fetches effects by a list of ids, where one flag set at construction decides which kind of id is
 * meant. buildRequest puts together the common parameters, the extra ones and the ids, and
 * onSuccess fills paths in the answer before delivering it whole.
 */
#include "lookkit/task/fetch_effect_list_by_ids_task.h"

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

FetchEffectListByIdsTask::FetchEffectListByIdsTask(std::shared_ptr<EffectConfig> config,
                                                   std::shared_ptr<std::vector<std::string>> ids,
                                                   std::string taskFlag,
                                                   std::shared_ptr<StringMap> extraParams,
                                                   bool byEffectIds)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      ids_(std::move(ids)),
      taskFlag_(std::move(taskFlag)),
      extraParams_(std::move(extraParams)),
      byEffectIds_(byEffectIds) {}

int32_t FetchEffectListByIdsTask::getFailCode() {
  return ErrorConstants::CODE_INVALID_EFFECT_ID;
}

// byEffectIds_ picks both the parameter key and the path, and the two choices must stay in step:
// true pairs KEY_EFFECT_IDS with PATH_EFFECT_LIST, false pairs KEY_RESOURCE_IDS with
// PATH_EFFECT_LIST_BY_RESOURCE_ID. With null ids or no converter the request is still built,
// without an id parameter.
std::shared_ptr<bridge::network::NetRequest> FetchEffectListByIdsTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  recipe::mergeExtra(params, extraParams_);
  if (ids_ && config_->get_jsonConverter())
    params.put(byEffectIds_ ? EffectConfig::KEY_EFFECT_IDS : EffectConfig::KEY_RESOURCE_IDS,
               util::toJsonIdArray(*ids_));
  return recipe::getRequest(*config_, params,
                            byEffectIds_ ? NetConstants::PATH_EFFECT_LIST
                                         : NetConstants::PATH_EFFECT_LIST_BY_RESOURCE_ID);
}

void FetchEffectListByIdsTask::onSuccess(int64_t /*startTime*/,
                                         int64_t /*responseTime*/,
                                         int64_t /*parseTime*/,
                                         const std::shared_ptr<Response>& envelope) {
  // Paths are written into the envelope's own lists, so both calls must precede the delivery.
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_effect_list());
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_collection_list());
  deliverSuccess(config_->callbackManager(), taskFlag_, envelope);
}

}  // namespace lookhub::task
