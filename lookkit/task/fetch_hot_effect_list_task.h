// FetchHotEffectListTask: one request for the hot effect list ("/hoteffects"). A usable
// answer has its effects' paths, addresses and recommendation id filled, is delivered and is
// stored under "effectgalleryhot"; when the request fails (no answer, an error status or any
// other failure), the stored list is delivered instead, marked isFromCache, if it has effects.
// An answer with status 0 and no effects fails with 10002 without the stored list. Runs on the
// configuration's executor; delivers on the main looper.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchHotEffectListTask : public BaseNetworkTask<model::net::FetchHotEffectResponse> {
 public:
  static constexpr const char* TAG = "FetchHotEffectListTask";
  using Response = model::net::FetchHotEffectResponse;
  using StringMap = std::map<std::string, std::string>;

  FetchHotEffectListTask(std::shared_ptr<EffectConfig> config,
                         int32_t count,
                         int32_t cursor,
                         std::string taskFlag,
                         std::shared_ptr<StringMap> extraParams);

 protected:
  void execute() override;
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  // The stored list, or none (nothing stored, no converter, or text that does not read).
  std::shared_ptr<Response> readStoredList();

  std::shared_ptr<EffectConfig> config_;
  int32_t count_;
  int32_t cursor_;
  std::shared_ptr<StringMap> extraParams_;
};

}  // namespace lookhub::task
