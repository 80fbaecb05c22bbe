/*
 * Fetches the hot effect list and falls back to the last stored one when the request throws.
 * execute replaces the base's flow: it builds the request, makes one attempt, and on an exception
 * reads the stored text through readStoredList. Fresh and stored lists both pass through
 * onSuccess, which fills the effects, reports to the monitor, calls the base and then saves the
 * list. The next failed request reads what that save wrote.
 */
#include "lookkit/task/fetch_hot_effect_list_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

using tessel::foundation::DescribeError;
using tessel::foundation::logger::Logger;
using util::EffectCacheKeyGenerator;
using util::EffectUtils;

FetchHotEffectListTask::FetchHotEffectListTask(std::shared_ptr<EffectConfig> config,
                                               int32_t count,
                                               int32_t cursor,
                                               std::string taskFlag,
                                               std::shared_ptr<StringMap> extraParams)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      count_(count),
      cursor_(cursor),
      extraParams_(std::move(extraParams)) {}

// The panel is fixed to "default", and the extra parameters are merged after the task's own.
std::shared_ptr<bridge::network::NetRequest> FetchHotEffectListTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_CURSOR, std::to_string(cursor_));
  params.put(EffectConfig::KEY_COUNT, std::to_string(count_));
  params.put(EffectConfig::KEY_PANEL, "default");
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_HOT_EFFECTS);
}

void FetchHotEffectListTask::execute() {
  const int64_t start = now();
  // A task cancelled before it starts ends here without a request or a callback.
  if (isCanceled())
    return;
  std::shared_ptr<bridge::network::NetRequest> request;
  try {
    request = buildRequest();
    std::optional<std::string> message;
    if (attempt(*request, start, message))
      return;
    // Status 0 without effects: a failure, and the stored list is not consulted.
    auto failure = std::make_shared<model::ExceptionResult>(getFailCode());
    if (message)
      failure->set_msg(message);
    onFailure(request->get_url(), request->get_url(), failure);
  } catch (const tessel::foundation::Exception& error) {
    // current_exception is only meaningful while the handler runs, so the failure is built here,
    // before the fallback, and serves both the monitor report and onFailure.
    auto failure = std::make_shared<model::ExceptionResult>(std::current_exception());
    if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
      auto fields = std::make_shared<monitor::MonitorFields>();
      (*fields)["duration"] = std::to_string(now() - start);
      (*fields)["error_code"] = std::to_string(failure->get_errorCode());
      monitor::mobHotEffectList(*monitor, false, *config_, fields, failure->get_msg());
    }
    const std::string text = error.getMessage().value_or("");
    std::shared_ptr<Response> stored = readStoredList();
    // Stored text that decodes is not enough; the list must also pass checkValue, or the original
    // failure is reported.
    if (stored && stored->checkValue()) {
      // The mark has to be set before onSuccess, which hands the list on and encodes it again for
      // storage.
      stored->set_isFromCache(true);
      onSuccess(start, 0, 0, stored);
    } else {
      // No addresses are given because the exception may come from buildRequest, when request is
      // still null.
      onFailure(std::nullopt, std::nullopt, failure);
    }
    Logger::e(TAG, text);
  }
}

std::shared_ptr<FetchHotEffectListTask::Response> FetchHotEffectListTask::readStoredList() {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  if (!cache || !config_->get_jsonConverter())
    return nullptr;
  const std::optional<std::string> text =
      cache->queryToValue(EffectCacheKeyGenerator::generateHotStickerKey());
  if (!text)
    return nullptr;
  // A decoding error becomes null here, so execute reports the request's failure rather than the
  // error from reading the stored text.
  try {
    return model::json::decodeFromString<Response>(*text);
  } catch (const tessel::foundation::Exception& error) {
    Logger::e(TAG, "Json Exception: " + DescribeError(error));
    return nullptr;
  }
}

void FetchHotEffectListTask::onSuccess(int64_t startTime,
                                       int64_t responseTime,
                                       int64_t /*parseTime*/,
                                       const std::shared_ptr<Response>& envelope) {
  // Taken before the lists are filled, so that work is not counted in the duration. It also goes
  // to the base as the parse time, in place of the ignored argument.
  const int64_t current = now();
  const EffectUtils::Effects lists[] = {envelope->get_effect_list(),
                                        envelope->get_collection_list()};
  for (const EffectUtils::Effects& list : lists)
    EffectUtils::setEffectPath(config_->get_effectDir(), list);
  for (const EffectUtils::Effects& list : lists)
    EffectUtils::setUrlModel(envelope->get_urlPrefix(), list);
  for (const EffectUtils::Effects& list : lists)
    EffectUtils::setEffectRecId(envelope->get_recId(), list);
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    // Both figures count from startTime: a start at 1000, a response at 1400 and current at 1500
    // give a duration of 500 and a network_time of 400.
    auto fields = std::make_shared<monitor::MonitorFields>();
    (*fields)["duration"] = std::to_string(current - startTime);
    (*fields)["network_time"] = std::to_string(responseTime - startTime);
    monitor::mobHotEffectList(*monitor, true, *config_, fields, std::string());
  }
  BaseNetworkTask::onSuccess(startTime, responseTime, current, envelope);
  // Saving comes after the base has been called and has its own handler, so a failed save is
  // logged and does not turn a finished success into a failure. Without a converter nothing is
  // stored.
  try {
    if (!config_->get_jsonConverter())
      return;
    const std::string text = model::json::encodeToString(*envelope);
    if (std::shared_ptr<cache::ICache> cache = config_->get_cache()->get())
      cache->save(EffectCacheKeyGenerator::generateHotStickerKey(), text);
  } catch (const tessel::foundation::Exception& error) {
    Logger::e(TAG, "saveHotEffectList: " + DescribeError(error));
  }
}

}  // namespace lookhub::task
