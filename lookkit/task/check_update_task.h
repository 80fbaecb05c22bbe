// CheckUpdateTask: asks the effect service whether a panel's effect list (type 0), one
// category (1) or the panel's info (2) changed since the copy in the effect cache, sending
// the version stored beside it; answers true at once, without a request, when nothing is
// stored. One attempt, no retry. The host application's version seen at the last check is
// kept in the settings store "version": after it changes, the first check sends no version.
// Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class CheckUpdateTask : public BaseNetworkTask<model::net::EffectCheckUpdateResponse> {
 public:
  static constexpr const char* TAG = "CheckUpdateTask";
  static constexpr const char* SETTINGS_NAME = common::EffectConstants::UPDATE_SETTINGS_NAME;
  static constexpr const char* KEY_APP_VERSION = "app_version";
  static constexpr int32_t TYPE_EFFECT_LIST = 0;
  static constexpr int32_t TYPE_CATEGORY = 1;
  static constexpr int32_t TYPE_PANEL_INFO = 2;
  using StringMap = std::map<std::string, std::string>;
  using VersionHolder = tessel::foundation::concurrent::SharedReference<std::optional<std::string>>;

  CheckUpdateTask(std::shared_ptr<EffectConfig> config,
                  std::optional<std::string> panel,
                  std::optional<std::string> category,
                  int32_t checkType,
                  std::shared_ptr<StringMap> extraParams,
                  std::shared_ptr<VersionHolder> storedVersion,
                  std::string taskFlag);

 protected:
  void execute() override;
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;

 private:
  std::string versionKey() const;
  // The stored record; none when nothing usable is stored.
  std::shared_ptr<model::CheckUpdateVersionModel> readStoredVersion() const;
  void fail();

  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> panel_;
  std::optional<std::string> category_;
  int32_t checkType_;
  std::shared_ptr<StringMap> extraParams_;
  std::shared_ptr<VersionHolder> storedVersion_;
};

}  // namespace lookhub::task
