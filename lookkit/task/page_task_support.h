// What the panel-info and category-page tasks share: the effect fields of a category's three
// lists, the monitoring fields of a fetch, and the stored answer a cache task reads.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/exec/net_request.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/records.h"
#include "lookkit/model/util/request_util.h"

namespace lookhub::task::page {

int64_t nowMs();

// The GET request of a page: after the task's own parameters, "test_status" when the
// configuration has one, then the extra parameters (each replacing one of the same key); the
// path is v2Path under the JSON-saving strategy, else path, after host and API address.
std::shared_ptr<bridge::network::NetRequest> buildPageRequest(
    const EffectConfig& config,
    util::RequestParams& params,
    const std::shared_ptr<std::map<std::string, std::string>>& extraParams,
    const char* path,
    const char* v2Path);

// Fills the local fields (paths, panel) of the effects of the category's category_effects,
// collection and bind_effects lists, and, under the JSON-saving strategy, their addresses
// from the prefixes.
void fillEffects(const EffectConfig& config,
                 const std::string& panel,
                 const model::CategoryEffectModel& category,
                 const model::StringListRef& urlPrefix);

// "duration", "network_time", "json_time", "io_time" and "size" of a fetch that succeeded.
std::shared_ptr<monitor::MonitorFields> successFields(int64_t start,
                                                      int64_t responseTime,
                                                      int64_t parseTime,
                                                      int64_t now,
                                                      int64_t sizeKiB);
// "error_code", "host_ip" and "download_url" of a fetch that failed.
std::shared_ptr<monitor::MonitorFields> failureFields(const model::ExceptionResult& failure,
                                                      const std::optional<std::string>& requestUrl,
                                                      const std::optional<std::string>& remote);
// "duration" and "from_cache" = "true": a cache read that found nothing usable.
std::shared_ptr<monitor::MonitorFields> cacheMissFields(int64_t start);

// The text stored under the key, read through the cache's stream; none without a cache or
// entry.
std::optional<std::string> readStored(const EffectConfig& config, const std::string& key);

// What a cache task found under its key.
template <typename Envelope>
struct Stored {
  bool present = false;                // a text was stored
  std::shared_ptr<Envelope> envelope;  // the text read as the envelope; none when unreadable
};

// Reads the stored text as the envelope (leniently, when the configuration has a converter);
// a read or parse failure is logged as "Json Parse Exception: " under the tag.
template <typename Envelope>
Stored<Envelope> readStoredEnvelope(const EffectConfig& config,
                                    const std::string& key,
                                    const char* tag) {
  Stored<Envelope> stored;
  try {
    const std::optional<std::string> text = readStored(config, key);
    stored.present = text.has_value();
    if (text && config.get_jsonConverter())
      stored.envelope = model::json::decodeFromString<Envelope>(*text);
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    tessel::foundation::logger::Logger::e(
        tag, "Json Parse Exception: " + tessel::foundation::DescribeError(error));
  }
  return stored;
}

// Stores the text under the key when a cache is configured; its size in KiB, else 0.
int64_t storeText(const EffectConfig& config, const std::string& key, const std::string& text);

}  // namespace lookhub::task::page
