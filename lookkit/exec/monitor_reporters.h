// The reporters: one monitoring event per list fetch, download, unpacking, model lookup and
// failed decryption, sent to the host's monitor. Each builds its own fields, then the
// caller's extra fields (which replace own ones), then, on failure, "error_msg" (the error,
// or empty text). They keep nothing; whatever the monitor raises reaches the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/model/records.h"

namespace lookhub::monitor {

using Text = std::optional<std::string>;
using Extra = std::shared_ptr<MonitorFields>;

void mobCategoryEffectList(IMonitorReport& monitor,
                           bool success,
                           const EffectConfig& config,
                           const std::string& panel,
                           const std::string& category,
                           const Extra& extra,
                           const Text& error);
void mobEffectDownload(IMonitorReport& monitor,
                       bool success,
                       const EffectConfig& config,
                       const std::string& effectId,
                       const Extra& extra,
                       const Text& error);
void mobEffectList(IMonitorReport& monitor,
                   bool success,
                   const EffectConfig& config,
                   const std::string& panel,
                   const Extra& extra,
                   const Text& error);
void mobEffectUnzip(IMonitorReport& monitor,
                    bool success,
                    const EffectConfig& config,
                    const model::Effect& effect,
                    const Text& error);
void mobHotEffectList(IMonitorReport& monitor,
                      bool success,
                      const EffectConfig& config,
                      const Extra& extra,
                      const Text& error);
void mobModelDownload(IMonitorReport& monitor,
                      bool success,
                      const EffectConfig& config,
                      const std::string& resourceName,
                      const std::string& resourceType,
                      const Extra& extra,
                      const Text& error);
void mobModelFind(IMonitorReport& monitor,
                  bool success,
                  const EffectConfig& config,
                  const std::string& modelName,
                  const Text& error);
void mobPanelInfo(IMonitorReport& monitor,
                  bool success,
                  const EffectConfig& config,
                  const std::string& panel,
                  const Extra& extra,
                  const Text& error);
// Always a failure of "lookhub_decrypt_fail", with the platform type given.
void mobDecryptError(IMonitorReport& monitor,
                     const Text& content,
                     const Text& error,
                     const std::string& stackTrace,
                     int32_t platformType,
                     const Text& sdkVersion);

}  // namespace lookhub::monitor
