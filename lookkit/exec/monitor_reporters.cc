/*
 * Turns the outcome of an operation into a single monitorStatusRate call. Apart from
 * mobDecryptError, each mob function chooses the event name and its own fields and leaves the rest
 * to report, which adds the identity fields, merges the extra ones and derives the status.
 * mobDecryptError has no configuration to take an identity from, so it fills its map itself. The
 * monitor is called before the function returns, on the same thread.
 */
#include "lookkit/exec/monitor_reporters.h"

#include <initializer_list>
#include <utility>

namespace lookhub::monitor {
namespace {

using C = MonitorConstants;

// The identity fields, the reporter's own, the caller's extra fields (replacing own ones)
// and, on failure, the error message; then the event.
void report(IMonitorReport& monitor,
            const char* service,
            bool success,
            const EffectConfig& config,
            std::initializer_list<std::pair<const char*, std::string>> own,
            const Extra& extra,
            const Text& error) {
  // A new map for each event, so a monitor that keeps the pointer never sees fields of a later
  // one.
  auto fields = std::make_shared<MonitorFields>();
  (*fields)[C::APP_ID] = config.get_appId();
  (*fields)[C::ACCESS_KEY] = config.get_accessKey().value_or(std::string());
  (*fields)[C::PLATFORM_TYPE] = std::to_string(C::PLATFORM_TYPE_ZV);
  // The order of the layers decides which value wins, since each assignment replaces an earlier
  // one. The identity fields come first, so extra fields can replace those too.
  for (const auto& [key, value] : own)
    (*fields)[key] = value;
  // A null pointer means no extra fields. The caller's map is only read, and its entries are
  // copied.
  if (extra) {
    // With an own panel of "a" and an extra panel of "b", "b" is sent. An extra field with an
    // empty optional also replaces the own value, leaving the key without a value.
    for (const auto& [key, value] : *extra)
      (*fields)[key] = value;
  }
  // Written last, so on failure it overrides an extra "error_msg", even with empty text when no
  // error was given. On success the error argument is ignored and an extra "error_msg" stays.
  if (!success)
    (*fields)[C::ERROR_MSG] = error.value_or(std::string());
  monitor.monitorStatusRate(service, success ? C::STATUS_SUCCESS : C::STATUS_ERROR, fields);
}

}  // namespace

const MonitorConstants& MonitorConstants::getInstance() {
  // Created on the first call; the language makes this initialization happen once even when
  // threads race for it.
  static const MonitorConstants instance;
  return instance;
}

void mobCategoryEffectList(IMonitorReport& monitor,
                           bool success,
                           const EffectConfig& config,
                           const std::string& panel,
                           const std::string& category,
                           const Extra& extra,
                           const Text& error) {
  // Without extra fields a success carries five entries: the three identity fields, panel and
  // category. A failure adds "error_msg" as the sixth.
  report(monitor, C::CATEGORY_LIST_SUCCESS_RATE, success, config,
         {{C::PANEL, panel}, {C::CATEGORY, category}}, extra, error);
}

void mobEffectDownload(IMonitorReport& monitor,
                       bool success,
                       const EffectConfig& config,
                       const std::string& effectId,
                       const Extra& extra,
                       const Text& error) {
  report(monitor, C::DOWNLOAD_EFFECT_SUCCESS_RATE, success, config, {{C::EFFECT_ID, effectId}},
         extra, error);
}

void mobEffectList(IMonitorReport& monitor,
                   bool success,
                   const EffectConfig& config,
                   const std::string& panel,
                   const Extra& extra,
                   const Text& error) {
  report(monitor, C::EFFECT_LIST_SUCCESS_RATE, success, config, {{C::PANEL, panel}}, extra, error);
}

void mobEffectUnzip(IMonitorReport& monitor,
                    bool success,
                    const EffectConfig& config,
                    const model::Effect& effect,
                    const Text& error) {
  // This function takes no extra fields, hence the null pointer; only the id and name are read
  // from the effect.
  report(monitor, C::UNZIP_EFFECT_RESOURCE_SUCCESS_RATE, success, config,
         {{C::EFFECT_ID, effect.get_effect_id()}, {C::EFFECT_NAME, effect.get_name()}}, nullptr,
         error);
}

void mobHotEffectList(IMonitorReport& monitor,
                      bool success,
                      const EffectConfig& config,
                      const Extra& extra,
                      const Text& error) {
  // There are no own fields here, so anything beyond the identity and the error has to come in
  // extra.
  report(monitor, C::DOWNLOAD_HOT_LIST_SUCCESS_RATE, success, config, {}, extra, error);
}

void mobModelDownload(IMonitorReport& monitor,
                      bool success,
                      const EffectConfig& config,
                      const std::string& resourceName,
                      const std::string& resourceType,
                      const Extra& extra,
                      const Text& error) {
  report(monitor, C::DOWNLOAD_RESOURCE_SUCCESS_RATE, success, config,
         {{C::RESOURCE_NAME, resourceName}, {C::RESOURCE_TYPE, resourceType}}, extra, error);
}

void mobModelFind(IMonitorReport& monitor,
                  bool success,
                  const EffectConfig& config,
                  const std::string& modelName,
                  const Text& error) {
  // As with unpacking, no extra fields can be passed, so the model name always stays as given.
  report(monitor, C::FIND_RESOURCE_URI_SUCCESS_RATE, success, config, {{C::MODEL_NAME, modelName}},
         nullptr, error);
}

void mobPanelInfo(IMonitorReport& monitor,
                  bool success,
                  const EffectConfig& config,
                  const std::string& panel,
                  const Extra& extra,
                  const Text& error) {
  report(monitor, C::PANEL_INFO_SUCCESS_RATE, success, config, {{C::PANEL, panel}}, extra, error);
}

// Does not go through report, so the event carries neither app id nor access key.
void mobDecryptError(IMonitorReport& monitor,
                     const Text& content,
                     const Text& error,
                     const std::string& stackTrace,
                     int32_t platformType,
                     const Text& sdkVersion) {
  // All five keys are always set: a missing content, error or SDK version becomes empty text, so
  // the monitor gets the same keys each time.
  auto fields = std::make_shared<MonitorFields>();
  (*fields)[C::CONTENT] = content.value_or(std::string());
  (*fields)[C::ERROR_MSG] = error.value_or(std::string());
  (*fields)[C::STACK_TRACE] = stackTrace;
  (*fields)[C::PLATFORM_TYPE] = std::to_string(platformType);
  (*fields)[C::PLATFORM_SDK_VERSION] = sdkVersion.value_or(std::string());
  monitor.monitorStatusRate(C::EVENT_DECRYPT_FAIL, C::STATUS_ERROR, fields);
}

}  // namespace lookhub::monitor
