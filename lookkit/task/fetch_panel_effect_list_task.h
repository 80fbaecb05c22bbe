// FetchPanelEffectListTask: asks the effect service for one panel's effect list
// ("/v3/effects"), stores the list under "effectchannel" + panel + channel and its version
// under "effect_version" + panel in the effect cache, and then hands the caller the channel
// response. Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchPanelEffectListTask : public BaseNetworkTask<model::net::EffectNetListResponse> {
 public:
  static constexpr const char* TAG = "FetchPanelEffectListTask";
  using Version = model::Version;
  using StringMap = std::map<std::string, std::string>;

  FetchPanelEffectListTask(std::shared_ptr<EffectConfig> config,
                           std::string panel,
                           std::shared_ptr<StringMap> extraParams,
                           std::string taskFlag);

  // "effect_version" + panel: the key of the stored version record.
  static std::string versionKey(const std::optional<std::string>& panel);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getRetryCount() override { return config_->get_retryCount(); }
  int32_t getFailCode() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<model::net::EffectNetListResponse>& envelope) override;
  void onFailure(const std::optional<std::string>& requestUrl,
                 const std::optional<std::string>& remoteAddress,
                 std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  // The list's size in KiB as stored; 0 when nothing was stored.
  int64_t storeList(const model::EffectChannelModel& channel);
  void storeVersion(const model::EffectChannelModel& channel);

  std::shared_ptr<EffectConfig> config_;
  std::string panel_;
  std::shared_ptr<StringMap> extraParams_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
