// FetchPanelInfoTask: asks the effect service for one panel's description ("/panel/info", or
// "/panel/info/v2" under the JSON-saving strategy), optionally with one page of a category's
// effects; fills the effects' local and address fields, stores the whole answer under the
// panel-info key and its version under the panel-info version key, and hands the caller the
// PanelInfoModel. FetchPanelInfoCacheTask answers the stored model for the same arguments
// without the network. Both run on the configuration's executor and deliver on the main
// looper.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchPanelInfoTask : public BaseNetworkTask<model::net::PanelInfoResponse> {
 public:
  static constexpr const char* TAG = "FetchPanelInfoTask";
  using StringMap = std::map<std::string, std::string>;
  using Version = model::Version;

  FetchPanelInfoTask(std::shared_ptr<EffectConfig> config,
                     std::string panel,
                     bool withCategoryEffects,
                     std::optional<std::string> category,
                     int32_t count,
                     int32_t cursor,
                     std::shared_ptr<StringMap> extraParams,
                     std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getRetryCount() override { return config_->get_retryCount(); }
  int32_t getFailCode() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<model::net::PanelInfoResponse>& envelope) override;
  void onFailure(const std::optional<std::string>& requestUrl,
                 const std::optional<std::string>& remoteAddress,
                 std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::string panel_;
  std::optional<std::string> category_;
  int32_t count_;
  int32_t cursor_;
  std::shared_ptr<StringMap> extraParams_;
  int64_t savedSize_ = 0;
  bool withCategoryEffects_;
  std::string taskFlag_;
};

class FetchPanelInfoCacheTask : public BaseTask {
 public:
  static constexpr const char* TAG = "FetchPanelInfoCacheTask";

  FetchPanelInfoCacheTask(std::shared_ptr<EffectConfig> config,
                          std::string panel,
                          std::string taskFlag,
                          std::optional<std::string> category,
                          int32_t count,
                          int32_t cursor,
                          bool withCategoryEffects);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  void onFail(int32_t code);

  std::shared_ptr<EffectConfig> config_;
  std::string panel_;
  std::string taskFlag_;
  std::optional<std::string> category_;
  int32_t count_;
  int32_t cursor_;
  bool withCategoryEffects_;
};

}  // namespace lookhub::task
