/*
 * Searches a provider's stickers and gives the results their file paths. buildRequest sends the
 * paging values and whichever of the two texts are set. On success the sticker list is completed
 * first, on failure the tracking values are filled in first, and in both cases the base class then
 * takes over.
 */
#include "lookkit/task/search_provider_effect_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/provider_sticker_paths.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// cursor comes before count, the reverse of SearchEffectTask, and the compiler cannot catch a
// swap. The base reads *config before config is moved into its member, so config must not be null.
SearchProviderEffectTask::SearchProviderEffectTask(std::shared_ptr<EffectConfig> config,
                                                   std::optional<std::string> word,
                                                   std::optional<std::string> library,
                                                   int32_t cursor,
                                                   int32_t count,
                                                   std::string taskFlag)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      word_(std::move(word)),
      library_(std::move(library)),
      cursor_(cursor),
      count_(count) {}

std::shared_ptr<bridge::network::NetRequest> SearchProviderEffectTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  // An unset library or word leaves its key out of the query altogether.
  if (library_)
    params.put(EffectConfig::KEY_PROVIDER_NAME, *library_);
  if (word_)
    params.put(EffectConfig::KEY_SEARCH_WORD, *word_);
  params.put(EffectConfig::KEY_CURSOR, std::to_string(cursor_));
  params.put(EffectConfig::KEY_COUNT, std::to_string(count_));
  return recipe::getRequest(*config_, params, NetConstants::PATH_STICKERS_SEARCH);
}

void SearchProviderEffectTask::onSuccess(int64_t startTime,
                                         int64_t responseTime,
                                         int64_t parseTime,
                                         const std::shared_ptr<Response>& envelope) {
  // A response without data skips the path step but still reaches the base class. A null sticker
  // list is handled inside setLocalPaths.
  if (const std::shared_ptr<model::ProviderEffectModel>& data = envelope->getResponseData())
    sticker::setLocalPaths(config_->get_effectDir(), data->get_sticker_list());
  BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
}

void SearchProviderEffectTask::onFailure(const std::optional<std::string>& requestUrl,
                                         const std::optional<std::string>& secondUrl,
                                         std::shared_ptr<model::ExceptionResult> failure) {
  // This must come before the base call, which takes failure by move. failure must not be null.
  failure->setTrackParams(requestUrl, config_->get_host(), secondUrl);
  BaseNetworkTask::onFailure(requestUrl, secondUrl, std::move(failure));
}

}  // namespace lookhub::task
