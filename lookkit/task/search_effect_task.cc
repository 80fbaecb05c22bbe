/*
 * Searches one panel by keyword and completes the effects that come back. buildRequest sends the
 * stored search values together with the common parameters. onSuccess then writes folder and panel
 * data into the three lists of the response and leaves the rest to the base class.
 */
#include "lookkit/task/search_effect_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// count comes before cursor here, while SearchProviderEffectTask takes cursor first; both are
// int32_t, so swapped arguments still compile. The base reads *config before the member takes the
// pointer.
SearchEffectTask::SearchEffectTask(std::shared_ptr<EffectConfig> config,
                                   std::string panel,
                                   std::string keyword,
                                   int32_t count,
                                   int32_t cursor,
                                   std::shared_ptr<StringMap> extraParams,
                                   std::string taskFlag)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      panel_(std::move(panel)),
      keyword_(std::move(keyword)),
      count_(count),
      cursor_(cursor),
      extraParams_(std::move(extraParams)) {}

int32_t SearchEffectTask::getFailCode() {
  return ErrorConstants::CODE_INVALID_EFFECT_ID;
}

std::shared_ptr<bridge::network::NetRequest> SearchEffectTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_PANEL, panel_);
  params.put(EffectConfig::KEY_SEARCH_KEYWORD, keyword_);
  params.put(EffectConfig::KEY_CURSOR, std::to_string(cursor_));
  params.put(EffectConfig::KEY_COUNT, std::to_string(count_));
  // Merged last, so an extra "panel" replaces the one put above in the query. onSuccess still uses
  // panel_, not the replacement.
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_SEARCH);
}

void SearchEffectTask::onSuccess(int64_t startTime,
                                 int64_t responseTime,
                                 int64_t parseTime,
                                 const std::shared_ptr<Response>& envelope) {
  const std::string& folder = config_->get_effectDir();
  // The lists are completed before the base call below, which receives the same envelope.
  util::EffectUtils::setEffectField(folder, panel_, envelope->get_effect_list());
  util::EffectUtils::setEffectField(folder, panel_, envelope->get_collection_list());
  util::EffectUtils::setEffectField(folder, panel_, envelope->get_bind_effects());
  BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
}

}  // namespace lookhub::task
