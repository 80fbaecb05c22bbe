/*
 * Fetches one page of a provider's stickers, gives them their local paths and stores the page
 * before passing it on. The base class drives the run, and onSuccess hands the envelope back to
 * the base handler on both of its paths, so this class keeps no task flag of its own. A foundation
 * Exception while storing is logged and does not hold back the result.
 */
#include "lookkit/task/fetch_provider_effect_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/page_task_support.h"
#include "lookkit/task/provider_sticker_paths.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;

FetchProviderEffectTask::FetchProviderEffectTask(std::shared_ptr<EffectConfig> config,
                                                 std::optional<std::string> library,
                                                 int32_t cursor,
                                                 int32_t count,
                                                 std::shared_ptr<StringMap> extraParams,
                                                 std::string taskFlag)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      library_(std::move(library)),
      cursor_(cursor),
      count_(count),
      extraParams_(std::move(extraParams)) {}

// The library takes the place of the panel in the key. Cursor and count are not part of it, so the
// pages of one library are all stored under the same key.
std::string FetchProviderEffectTask::cacheKey(const EffectConfig& config,
                                              const std::optional<std::string>& library) {
  return util::EffectCacheKeyGenerator::generatePanelKey(config.get_channel(), library);
}

std::shared_ptr<bridge::network::NetRequest> FetchProviderEffectTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  // Without a library the provider name is left out of the request instead of being sent empty.
  if (library_)
    params.put(EffectConfig::KEY_PROVIDER_NAME, *library_);
  params.put(EffectConfig::KEY_CURSOR, std::to_string(cursor_));
  params.put(EffectConfig::KEY_COUNT, std::to_string(count_));
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_STICKERS_RECOMMEND);
}

void FetchProviderEffectTask::onSuccess(int64_t startTime,
                                        int64_t responseTime,
                                        int64_t parseTime,
                                        const std::shared_ptr<Response>& envelope) {
  const std::shared_ptr<model::ProviderEffectModel>& data = envelope->getResponseData();
  if (!data)
    return BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
  // The paths are set on the envelope's own data before it is encoded, so the stored copy and the
  // result passed to the base both carry them.
  sticker::setLocalPaths(config_->get_effectDir(), data->get_sticker_list());
  try {
    // Just the data is stored, not the envelope around it, so a reader of this key must decode a
    // ProviderEffectModel.
    if (config_->get_jsonConverter())
      page::storeText(*config_, cacheKey(*config_, library_), model::json::encodeToString(*data));
  } catch (const tessel::foundation::Exception& error) {
    Logger::e(TAG, tessel::foundation::DescribeError(error));
  }
  BaseNetworkTask::onSuccess(startTime, responseTime, parseTime, envelope);
}

}  // namespace lookhub::task
