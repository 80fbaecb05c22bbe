/*
 * Serves one panel's description, either from the network or from the copy an earlier network run
 * stored. The network task completes the effects, stores the whole envelope, then its version, and
 * then delivers the model. The cache task rebuilds the same key from its own arguments, decodes
 * that envelope and delivers its model. The two therefore depend on building the key from the same
 * values and on storing the same envelope type.
 */
#include "lookkit/task/fetch_panel_info_task.h"

#include <new>

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/page_task_support.h"

namespace lookhub::task {

using tessel::foundation::DescribeError;
using tessel::foundation::logger::Logger;
using util::EffectCacheKeyGenerator;
using Model = std::shared_ptr<model::PanelInfoModel>;

// The configuration must not be null, as the base reads it before the pointer is moved; the flag
// is copied for the base and then moved into the member.
FetchPanelInfoTask::FetchPanelInfoTask(std::shared_ptr<EffectConfig> config,
                                       std::string panel,
                                       bool withCategoryEffects,
                                       std::optional<std::string> category,
                                       int32_t count,
                                       int32_t cursor,
                                       std::shared_ptr<StringMap> extraParams,
                                       std::string taskFlag)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      panel_(std::move(panel)),
      category_(std::move(category)),
      count_(count),
      cursor_(cursor),
      extraParams_(std::move(extraParams)),
      withCategoryEffects_(withCategoryEffects),
      taskFlag_(std::move(taskFlag)) {}

int32_t FetchPanelInfoTask::getFailCode() {
  return ErrorConstants::CODE_DOWNLOAD_ERROR;
}

std::shared_ptr<bridge::network::NetRequest> FetchPanelInfoTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_PANEL, panel_);
  // Without category effects neither the category nor the paging values are sent, although the
  // cache key is still built from them.
  if (withCategoryEffects_) {
    params.put(EffectConfig::KEY_WITH_CATEGORY_EFFECTS, "true");
    // The substitute "default" goes into the request alone. The cache key takes category_ as it
    // was given, so a reader must pass the same missing category rather than "default".
    params.put(EffectConfig::KEY_CATEGORY, category_.value_or("default"));
    params.put(EffectConfig::KEY_CURSOR, std::to_string(cursor_));
    params.put(EffectConfig::KEY_COUNT, std::to_string(count_));
  }
  return page::buildPageRequest(*config_, params, extraParams_, NetConstants::PATH_PANEL_INFO,
                                NetConstants::PATH_PANEL_INFO_V2);
}

void FetchPanelInfoTask::onSuccess(int64_t startTime,
                                   int64_t responseTime,
                                   int64_t parseTime,
                                   const std::shared_ptr<model::net::PanelInfoResponse>& envelope) {
  Model info = envelope->getResponseData();
  if (!info)
    return;
  // The effects are completed before the envelope is encoded because the cache task delivers what
  // it reads without filling in anything.
  if (std::shared_ptr<model::CategoryEffectModel> category = info->get_category_effects())
    page::fillEffects(*config_, panel_, *category, info->get_url_prefix());
  // The whole envelope is stored, not just the panel model, since the cache task decodes a
  // PanelInfoResponse. Without a JSON converter nothing is stored and savedSize_ keeps its value.
  try {
    if (config_->get_jsonConverter())
      savedSize_ = page::storeText(
          *config_,
          EffectCacheKeyGenerator::generatePanelInfoKey(
              config_->get_channel(), panel_, withCategoryEffects_, category_, cursor_, count_),
          model::json::encodeToString(*envelope));
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    // Clears the size so that the monitor fields below do not carry a figure for a store that
    // failed.
    savedSize_ = 0;
    Logger::e("NewFetchPanelInfoTask", "Exception: " + DescribeError(error));
  }
  // A guard of its own lets the version be stored even when storing the envelope failed, and lets
  // delivery follow when either store fails.
  try {
    if (config_->get_jsonConverter())
      page::storeText(*config_, EffectCacheKeyGenerator::generatePanelInfoVersionKey(panel_),
                      model::json::encodeToString(Version(info->get_version())));
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Exception: " + DescribeError(error));
  }
  // Comes after both stores, so the cache has been brought up to date, where that succeeded,
  // before the listener is served.
  deliverSuccess(config_->callbackManager(), taskFlag_, info);
  // Read after the delivery call, so the time since parsing includes filling, storing and handing
  // over.
  const int64_t now = page::nowMs();
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    monitor::mobPanelInfo(*monitor, true, *config_, panel_,
                          page::successFields(startTime, responseTime, parseTime, now, savedSize_),
                          std::string());
  }
}

void FetchPanelInfoTask::onFailure(const std::optional<std::string>& requestUrl,
                                   const std::optional<std::string>& remoteAddress,
                                   std::shared_ptr<model::ExceptionResult> failure) {
  Logger::e(TAG, "Failed: " + failure->toString());
  // Set before the base handler runs, because it receives this same failure object; the monitor
  // report then reads its fields and message.
  failure->setTrackParams(requestUrl, config_->get_host(), remoteAddress);
  BaseNetworkTask::onFailure(requestUrl, remoteAddress, failure);
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    monitor::mobPanelInfo(*monitor, false, *config_, panel_,
                          page::failureFields(*failure, requestUrl, remoteAddress),
                          failure->get_msg());
  }
}

// The argument order differs from FetchPanelInfoTask: the flag comes third and withCategoryEffects
// last. Count precedes cursor here, while the key generator takes cursor first; both are int32_t,
// so the compiler does not notice a swap.
FetchPanelInfoCacheTask::FetchPanelInfoCacheTask(std::shared_ptr<EffectConfig> config,
                                                 std::string panel,
                                                 std::string taskFlag,
                                                 std::optional<std::string> category,
                                                 int32_t count,
                                                 int32_t cursor,
                                                 bool withCategoryEffects)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      panel_(std::move(panel)),
      taskFlag_(std::move(taskFlag)),
      category_(std::move(category)),
      count_(count),
      cursor_(cursor),
      withCategoryEffects_(withCategoryEffects) {}

// The six values given to the key generator must match those of the network task in content and
// order, or the stored answer is not found.
void FetchPanelInfoCacheTask::execute() {
  const int64_t start = page::nowMs();
  const page::Stored<model::net::PanelInfoResponse> stored =
      page::readStoredEnvelope<model::net::PanelInfoResponse>(
          *config_,
          EffectCacheKeyGenerator::generatePanelInfoKey(
              config_->get_channel(), panel_, withCategoryEffects_, category_, cursor_, count_),
          TAG);
  // An absent entry fails at once without a monitor report, whereas an entry that is present but
  // unusable is reported before it fails.
  if (!stored.present) {
    onFail(ErrorConstants::CODE_INVALID_EFFECT_CACHE);
    return;
  }
  if (stored.envelope && stored.envelope->getResponseData()) {
    deliverSuccess(config_->callbackManager(), taskFlag_, stored.envelope->getResponseData());
    return;
  }
  // Nothing usable stored: reported as a failed read from the cache.
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get())
    monitor::mobPanelInfo(*monitor, false, *config_, panel_, page::cacheMissFields(start),
                          std::string());
  onFail(ErrorConstants::CODE_INVALID_EFFECT_CACHE);
}

// Lets go of the listener registered under this flag when the task is cancelled.
void FetchPanelInfoCacheTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

// The failure is logged before it is moved into the delivery, after which the local pointer is
// empty. Model() is the typed null that stands in for the result.
void FetchPanelInfoCacheTask::onFail(int32_t code) {
  auto failure = std::make_shared<model::ExceptionResult>(code);
  Logger::e(TAG, "Failed: " + failure->toString());
  deliverFail(config_->callbackManager(), taskFlag_, Model(), std::move(failure));
}

}  // namespace lookhub::task
