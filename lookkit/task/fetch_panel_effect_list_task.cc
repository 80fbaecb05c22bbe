/*
 * Fetches one panel's effect list over the network and keeps a copy for later cache reads. The
 * base class drives the run through buildRequest and then onSuccess or onFailure. On success the
 * response is built, the list and its version are stored, the listener is served and the timings
 * go to the monitor, in that order. Storing is best effort: apart from running out of memory, a
 * standard exception there is logged and delivery goes ahead.
 */
#include "lookkit/task/fetch_panel_effect_list_task.h"

#include <new>

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/model/build_effect_channel_response.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;

namespace {

// A steady clock has no relation to the time of day, so the value serves for differences alone. It
// has to stay on the same clock as the times passed to onSuccess, which are subtracted from it.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The configuration must not be null: the base is built from *config before the pointer is moved
// into config_.
FetchPanelEffectListTask::FetchPanelEffectListTask(std::shared_ptr<EffectConfig> config,
                                                   std::string panel,
                                                   std::shared_ptr<StringMap> extraParams,
                                                   std::string taskFlag)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      panel_(std::move(panel)),
      extraParams_(std::move(extraParams)),
      taskFlag_(std::move(taskFlag)) {}

// The channel is not part of this key, although it is part of the list's key. A missing panel
// gives "effect_versionnull".
std::string FetchPanelEffectListTask::versionKey(const std::optional<std::string>& panel) {
  return "effect_version" + panel.value_or("null");
}

int32_t FetchPanelEffectListTask::getFailCode() {
  return ErrorConstants::CODE_DOWNLOAD_ERROR;
}

std::shared_ptr<bridge::network::NetRequest> FetchPanelEffectListTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_PANEL, panel_);
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_PANEL_EFFECTS);
}

// The division drops the remainder: a save that returns 2500 yields 2, and one that returns 1000
// yields 0, the same value as when nothing was stored.
int64_t FetchPanelEffectListTask::storeList(const model::EffectChannelModel& channel) {
  // The bad_alloc handler must stay ahead of the one for std::exception, its base class, which
  // would otherwise catch it and turn it into a logged failure.
  try {
    if (!config_->get_jsonConverter())
      return 0;
    const std::string text = model::json::encodeToString(channel);
    std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
    const int64_t saved = cache ? cache->save(util::EffectCacheKeyGenerator::generatePanelKey(
                                                  config_->get_channel(), panel_),
                                              text)
                                : 0;
    return saved / 1024;
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Exception: " + tessel::foundation::DescribeError(error));
    return 0;
  }
}

// Saved apart from the list under its own key and with its own guard, so a failure in one store
// does not stop the other.
void FetchPanelEffectListTask::storeVersion(const model::EffectChannelModel& channel) {
  try {
    std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
    if (!config_->get_jsonConverter() || !cache)
      return;
    cache->save(versionKey(panel_), model::json::encodeToString(Version(channel.get_version())));
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Exception: " + tessel::foundation::DescribeError(error));
  }
}

void FetchPanelEffectListTask::onSuccess(
    int64_t startTime,
    int64_t responseTime,
    int64_t parseTime,
    const std::shared_ptr<model::net::EffectNetListResponse>& envelope) {
  std::shared_ptr<model::EffectChannelModel> channel = envelope->getResponseData();
  if (!channel)
    return;
  std::shared_ptr<model::EffectChannelResponse> response =
      model::util::BuildEffectChannelResponse(panel_, config_->get_effectDir(), false)
          .buildChannelResponse(*channel);
  // Both stores come before delivery, so a listener that turns to the cache at once can find the
  // new list there.
  const int64_t sizeKiB = storeList(*channel);
  storeVersion(*channel);
  deliverSuccess(config_->callbackManager(), taskFlag_, response);
  // Taken after the delivery call, so io_time spans building the response, both stores and the
  // hand-over. With start 1000, response 1300, parse 1350 and now 1400, the fields are duration
  // 400, network_time 300, json_time 50 and io_time 50; the last three add up to the first.
  const int64_t now = nowMs();
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    auto fields = std::make_shared<monitor::MonitorFields>();
    (*fields)["duration"] = std::to_string(now - startTime);
    (*fields)["network_time"] = std::to_string(responseTime - startTime);
    (*fields)["json_time"] = std::to_string(parseTime - responseTime);
    (*fields)["io_time"] = std::to_string(now - parseTime);
    (*fields)["size"] = std::to_string(sizeKiB);
    monitor::mobEffectList(*monitor, true, *config_, panel_, fields, std::string());
  }
}

void FetchPanelEffectListTask::onFailure(const std::optional<std::string>& requestUrl,
                                         const std::optional<std::string>& remoteAddress,
                                         std::shared_ptr<model::ExceptionResult> failure) {
  // The request details are set before the base handler receives the failure, since it is given
  // this same object. The pointer is passed on as a copy and stays usable for the monitor fields
  // below.
  failure->setTrackParams(requestUrl, config_->get_host(), remoteAddress);
  BaseNetworkTask::onFailure(requestUrl, remoteAddress, failure);
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    auto fields = std::make_shared<monitor::MonitorFields>();
    (*fields)["error_code"] = std::to_string(failure->get_errorCode());
    (*fields)["host_ip"] = remoteAddress.value_or("");
    monitor::mobEffectList(*monitor, false, *config_, panel_, fields, failure->get_msg());
  }
}

}  // namespace lookhub::task
