/*
 * Fetches one page of a category's effects from the service, or answers it from what an earlier
 * fetch stored. The network task builds the request, and on success completes the effects, stores
 * the answer and the category's version, delivers the page and reports timings. The cache task
 * reads the stored answer back and never goes to the network. The two meet in pageKey(): a page is
 * found again only if it is asked for with the same values it was stored under.
 */
#include "lookkit/task/fetch_category_effect_task.h"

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
using Model = std::shared_ptr<model::CategoryPageModel>;

namespace {

// Used for both storing and reading, so a change here applies to both sides at once but no longer
// matches pages stored under the old form.
std::string pageKey(const CategoryPage& page) {
  return EffectCacheKeyGenerator::generateCategoryEffectKey(page.panel, page.category, page.count,
                                                            page.cursor, page.sortingPosition);
}

}  // namespace

// config is dereferenced for the base class before it is moved into config_, so it must not be
// null.
FetchCategoryEffectTask::FetchCategoryEffectTask(std::shared_ptr<EffectConfig> config,
                                                 CategoryPage page,
                                                 std::optional<std::string> version,
                                                 std::shared_ptr<StringMap> extraParams,
                                                 std::string taskFlag)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      page_(std::move(page)),
      version_(std::move(version)),
      extraParams_(std::move(extraParams)),
      taskFlag_(std::move(taskFlag)) {}

int32_t FetchCategoryEffectTask::getFailCode() {
  return ErrorConstants::CODE_DOWNLOAD_ERROR;
}

std::shared_ptr<bridge::network::NetRequest> FetchCategoryEffectTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_PANEL, page_.panel);
  // The default "hot" goes into the request alone; pageKey() and the version key are given the
  // category as it came, null included.
  params.put(EffectConfig::KEY_CATEGORY, page_.category.value_or("hot"));
  params.put(EffectConfig::KEY_CURSOR, std::to_string(page_.cursor));
  params.put(EffectConfig::KEY_COUNT, std::to_string(page_.count));
  params.put(EffectConfig::KEY_SORTING_POSITION, std::to_string(page_.sortingPosition));
  // Without a known version the service is sent "0".
  params.put(EffectConfig::KEY_VERSION, version_.value_or("0"));
  return page::buildPageRequest(*config_, params, extraParams_, NetConstants::PATH_CATEGORY_EFFECTS,
                                NetConstants::PATH_CATEGORY_EFFECTS_V2);
}

void FetchCategoryEffectTask::onSuccess(
    int64_t startTime,
    int64_t responseTime,
    int64_t parseTime,
    const std::shared_ptr<model::net::CategoryEffectListResponse>& envelope) {
  Model pageModel = envelope->getResponseData();
  if (!pageModel)
    return;
  std::shared_ptr<model::CategoryEffectModel> category = pageModel->get_category_effects();
  // Done before encoding and delivery, so the listener receives effects whose fields are already
  // filled.
  if (category)
    page::fillEffects(*config_, page_.panel, *category, pageModel->get_url_prefix());
  // Stays 0 when there is no JSON converter or storing fails. Neither stops the delivery below, as
  // the cache is only an extra.
  int64_t savedSize = 0;
  try {
    if (config_->get_jsonConverter())
      savedSize = page::storeText(*config_, pageKey(page_), model::json::encodeToString(*envelope));
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler has to stand before the general one
    // or it would be swallowed and logged there.
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    savedSize = 0;
    Logger::e(TAG, "Json Exception: " + DescribeError(error));
  }
  // A separate try, so that a failure to store the page does not keep the version from being
  // stored. This key has neither count nor cursor, so each page fetched for a category replaces
  // the version record of the one before.
  try {
    if (config_->get_jsonConverter() && category)
      page::storeText(
          *config_,
          EffectCacheKeyGenerator::generateCategoryVersionKey(page_.panel, page_.category),
          model::json::encodeToString(CategoryVersion(
              category->get_version(), category->get_cursor(), category->get_sorting_position())));
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Exception: " + DescribeError(error));
  }
  deliverSuccess(config_->callbackManager(), taskFlag_, pageModel);
  // Read after both stores, so the time handed to the report includes the work of saving.
  const int64_t now = page::nowMs();
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    monitor::mobCategoryEffectList(
        *monitor, true, *config_, page_.panel, page_.category.value_or(""),
        page::successFields(startTime, responseTime, parseTime, now, savedSize), std::string());
  }
}

void FetchCategoryEffectTask::onFailure(const std::optional<std::string>& requestUrl,
                                        const std::optional<std::string>& remoteAddress,
                                        std::shared_ptr<model::ExceptionResult> failure) {
  // The request details are attached before the base class handles the failure, so whoever
  // receives it from there sees them.
  failure->setTrackParams(requestUrl, config_->get_host(), remoteAddress);
  BaseNetworkTask::onFailure(requestUrl, remoteAddress, failure);
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get()) {
    monitor::mobCategoryEffectList(
        *monitor, false, *config_, page_.panel, page_.category.value_or(""),
        page::failureFields(*failure, requestUrl, remoteAddress), failure->get_msg());
  }
}

FetchCategoryEffectCacheTask::FetchCategoryEffectCacheTask(std::shared_ptr<EffectConfig> config,
                                                           CategoryPage page,
                                                           std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      page_(std::move(page)),
      taskFlag_(std::move(taskFlag)) {}

// Has three outcomes: nothing stored fails quietly, a valid envelope is delivered, and a stored
// but unreadable or invalid one is also reported to the monitor. Both failures give the listener
// the same code, so only the monitor can tell them apart.
void FetchCategoryEffectCacheTask::execute() {
  const int64_t start = page::nowMs();
  const page::Stored<model::net::CategoryEffectListResponse> stored =
      page::readStoredEnvelope<model::net::CategoryEffectListResponse>(*config_, pageKey(page_),
                                                                       TAG);
  if (!stored.present) {
    onFail(ErrorConstants::CODE_INVALID_EFFECT_CACHE);
    return;
  }
  // The envelope can be null although something was stored, hence the test before checkValue().
  if (stored.envelope && stored.envelope->checkValue()) {
    deliverSuccess(config_->callbackManager(), taskFlag_, stored.envelope->getResponseData());
    return;
  }
  // Nothing usable stored: reported as a failed read from the cache.
  if (std::shared_ptr<monitor::IMonitorReport> monitor = config_->get_monitorReport()->get())
    monitor::mobCategoryEffectList(*monitor, false, *config_, page_.panel,
                                   page_.category.value_or(""), page::cacheMissFields(start),
                                   std::string());
  onFail(ErrorConstants::CODE_INVALID_EFFECT_CACHE);
}

// execute() never looks at the cancelled state itself; cancelling works by dropping the listener
// registered under the flag.
void FetchCategoryEffectCacheTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

// Passes a null page along with the failure, so a listener must not read the page in that case.
void FetchCategoryEffectCacheTask::onFail(int32_t code) {
  deliverFail(config_->callbackManager(), taskFlag_, Model(),
              std::make_shared<model::ExceptionResult>(code));
}

}  // namespace lookhub::task
