/*
 * Holds the steps around a page fetch: building its request, completing the effects it returns,
 * storing or reading its text, and producing the fields for monitoring. The functions keep no
 * state, so times, keys and parameters come from the calling task. The request strategy must be
 * the same in buildPageRequest and fillEffects, since it selects both the path and whether
 * addresses are built from prefixes.
 */
#include "lookkit/task/page_task_support.h"

#include <chrono>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/storage/cache.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task::page {

using util::EffectUtils;

// Steady clock, so durations survive changes to the system time; the value is no calendar date and
// only differences between two readings mean something.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<bridge::network::NetRequest> buildPageRequest(
    const EffectConfig& config,
    util::RequestParams& params,
    const std::shared_ptr<std::map<std::string, std::string>>& extraParams,
    const char* path,
    const char* v2Path) {
  // Written into the caller's params before the merge, so an extra "test_status" wins over the
  // configured one.
  if (config.get_testStatus())
    params.put("test_status", *config.get_testStatus());
  recipe::mergeExtra(params, extraParams);
  return recipe::getRequest(
      config, params,
      config.get_requestStrategy() == EffectConfig::STRATEGY_OPTIMIZE_JSON ? v2Path : path);
}

void fillEffects(const EffectConfig& config,
                 const std::string& panel,
                 const model::CategoryEffectModel& category,
                 const model::StringListRef& urlPrefix) {
  const EffectUtils::Effects lists[] = {category.get_category_effects(), category.get_collection(),
                                        category.get_bind_effects()};
  for (const EffectUtils::Effects& list : lists)
    EffectUtils::setEffectField(config.get_effectDir(), panel, list);
  // Under other strategies the urlPrefix argument goes unused and the effects' addresses are left
  // alone.
  if (config.get_requestStrategy() != EffectConfig::STRATEGY_OPTIMIZE_JSON)
    return;
  for (const EffectUtils::Effects& list : lists)
    EffectUtils::setUrlModel(urlPrefix, list);
}

// The stages share their end points, so they add up to the duration: start 1000, response 1200,
// parse 1250 and now 1300 give network 200, json 50, io 50 and duration 300. All times must come
// from the same clock.
std::shared_ptr<monitor::MonitorFields> successFields(int64_t start,
                                                      int64_t responseTime,
                                                      int64_t parseTime,
                                                      int64_t now,
                                                      int64_t sizeKiB) {
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)["duration"] = std::to_string(now - start);
  (*fields)["network_time"] = std::to_string(responseTime - start);
  (*fields)["json_time"] = std::to_string(parseTime - responseTime);
  (*fields)["io_time"] = std::to_string(now - parseTime);
  (*fields)["size"] = std::to_string(sizeKiB);
  return fields;
}

std::shared_ptr<monitor::MonitorFields> failureFields(const model::ExceptionResult& failure,
                                                      const std::optional<std::string>& requestUrl,
                                                      const std::optional<std::string>& remote) {
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)["error_code"] = std::to_string(failure.get_errorCode());
  (*fields)["host_ip"] = remote.value_or("");
  (*fields)["download_url"] = requestUrl.value_or("");
  return fields;
}

// The start must be an earlier nowMs reading, as it is subtracted from a new one here.
std::shared_ptr<monitor::MonitorFields> cacheMissFields(int64_t start) {
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)["duration"] = std::to_string(nowMs() - start);
  (*fields)["from_cache"] = "true";
  return fields;
}

// A missing cache and a missing entry look the same to the caller. An exception from reading
// passes through; readStoredEnvelope catches and logs it, except for bad_alloc.
std::optional<std::string> readStored(const EffectConfig& config, const std::string& key) {
  std::shared_ptr<cache::ICache> cache = config.get_cache()->get();
  if (!cache)
    return std::nullopt;
  std::shared_ptr<tessel::foundation::io::file::FileInputStream> stream = cache->queryToStream(key);
  if (!stream)
    return std::nullopt;
  return tessel::foundation::io::file::FileManager::getInstance().inputStreamToString(*stream);
}

int64_t storeText(const EffectConfig& config, const std::string& key, const std::string& text) {
  std::shared_ptr<cache::ICache> cache = config.get_cache()->get();
  // Whole KiB, rounded down: a save result of 2560 gives 2 and 1023 gives 0, so 0 does not prove
  // that nothing was stored.
  return cache ? cache->save(key, text) / 1024 : 0;
}

}  // namespace lookhub::task::page
