// FetchCategoryEffectTask: asks the effect service for one page of a category's effects
// ("/category/effects", or "/category/effects/v2" under the JSON-saving strategy); fills the
// effects' local and address fields, stores the whole answer under the page key and a
// CategoryVersion (version, cursor, sorting position) under the category's version key, and
// hands the caller the CategoryPageModel. FetchCategoryEffectCacheTask answers the stored
// page without the network. Both run on the configuration's executor and deliver on the main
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

// Which page of which category: the arguments both tasks share.
struct CategoryPage {
  std::string panel;
  std::optional<std::string> category;
  int32_t count = 0;
  int32_t cursor = 0;
  int32_t sortingPosition = 0;
};

class FetchCategoryEffectTask : public BaseNetworkTask<model::net::CategoryEffectListResponse> {
 public:
  static constexpr const char* TAG = "FetchCategoryEffectTask";
  using StringMap = std::map<std::string, std::string>;
  using CategoryVersion = model::CategoryVersion;

  FetchCategoryEffectTask(std::shared_ptr<EffectConfig> config,
                          CategoryPage page,
                          std::optional<std::string> version,
                          std::shared_ptr<StringMap> extraParams,
                          std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  int32_t getRetryCount() override { return config_->get_retryCount(); }
  int32_t getFailCode() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<model::net::CategoryEffectListResponse>& envelope) override;
  void onFailure(const std::optional<std::string>& requestUrl,
                 const std::optional<std::string>& remoteAddress,
                 std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  CategoryPage page_;
  std::optional<std::string> version_;
  std::shared_ptr<StringMap> extraParams_;
  std::string taskFlag_;
};

class FetchCategoryEffectCacheTask : public BaseTask {
 public:
  static constexpr const char* TAG = "FetchCategoryEffectCacheTask";

  FetchCategoryEffectCacheTask(std::shared_ptr<EffectConfig> config,
                               CategoryPage page,
                               std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  void onFail(int32_t code);

  std::shared_ptr<EffectConfig> config_;
  CategoryPage page_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
