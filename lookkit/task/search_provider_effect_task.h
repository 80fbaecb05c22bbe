// SearchProviderEffectTask: a search in a sticker provider's stickers ("/stickers/search";
// "library" and "word" when given, "cursor", "count"). One attempt; each sticker gets its
// local path and the caller receives the ProviderEffectModel; nothing is stored. A failure
// carries the request address and the configured host in its tracking values. Runs on the
// configuration's executor; delivers on the main looper.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class SearchProviderEffectTask : public BaseNetworkTask<model::net::ProviderEffectListResponse> {
 public:
  using Response = model::net::ProviderEffectListResponse;

  SearchProviderEffectTask(std::shared_ptr<EffectConfig> config,
                           std::optional<std::string> word,
                           std::optional<std::string> library,
                           int32_t cursor,
                           int32_t count,
                           std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;
  void onFailure(const std::optional<std::string>& requestUrl,
                 const std::optional<std::string>& secondUrl,
                 std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> word_;
  std::optional<std::string> library_;
  int32_t cursor_;
  int32_t count_;
};

}  // namespace lookhub::task
