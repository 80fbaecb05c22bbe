/*
 * Requests the favourites of a panel and completes the answer with local paths. The class only
 * shapes the request, sets the retry count and prepares the lists; the final step is left to
 * BaseNetworkTask::onSuccess.
 */
#include "lookkit/task/fetch_favorite_list_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// The flag can be moved straight into the base because this class keeps no copy of its own.
FetchFavoriteListTask::FetchFavoriteListTask(std::shared_ptr<EffectConfig> config,
                                             std::optional<std::string> panel,
                                             std::string taskFlag,
                                             std::shared_ptr<StringMap> extraParams)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      panel_(std::move(panel)),
      extraParams_(std::move(extraParams)) {}

int32_t FetchFavoriteListTask::getRetryCount() {
  return config_->get_retryCount();
}

std::shared_ptr<bridge::network::NetRequest> FetchFavoriteListTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  // Only an absent panel drops the parameter; an empty string is still sent.
  if (panel_)
    params.put(EffectConfig::KEY_PANEL, *panel_);
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_MY_EFFECTS);
}

void FetchFavoriteListTask::onSuccess(int64_t startTime,
                                      int64_t responseTime,
                                      int64_t parseTime,
                                      const std::shared_ptr<Response>& envelope) {
  // Both lists get their paths before the base takes over the envelope, so the receiver does not
  // see effects without them.
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_effect_list());
  util::EffectUtils::setEffectPath(config_->get_effectDir(), envelope->get_collection_effects());
  BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
}

}  // namespace lookhub::task
