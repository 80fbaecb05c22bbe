// FetchProviderEffectTask: the recommended stickers of a sticker provider
// ("/stickers/recommend"; "library" when given, "cursor", "count", then the extra
// parameters). One attempt; each sticker gets its local path, the page is stored under the
// provider's cache key ("effectchannel" + library + channel, "null" for no library) and the
// caller receives the ProviderEffectModel. Runs on the configuration's executor; delivers on
// the main looper.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchProviderEffectTask : public BaseNetworkTask<model::net::ProviderEffectListResponse> {
 public:
  static constexpr const char* TAG = "FetchProviderEffectTask";
  using Response = model::net::ProviderEffectListResponse;
  using StringMap = std::map<std::string, std::string>;

  FetchProviderEffectTask(std::shared_ptr<EffectConfig> config,
                          std::optional<std::string> library,
                          int32_t cursor,
                          int32_t count,
                          std::shared_ptr<StringMap> extraParams,
                          std::string taskFlag);

  // The cache key of a provider's recommended stickers.
  static std::string cacheKey(const EffectConfig& config,
                              const std::optional<std::string>& library);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> library_;
  int32_t cursor_;
  int32_t count_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
