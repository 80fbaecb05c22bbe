// FetchModelInfoByNameTask: asks the model service ("/model/api/model") for the record of
// one model by name, for a business id and optionally a major version. Failures are logged
// and give no record; nothing is delivered to a listener.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/records.h"

namespace lookhub::task::algorithm {

class FetchModelInfoByNameTask : public BaseTask {
 public:
  static constexpr const char* TAG = "FetchModelInfoByNameTask";

  FetchModelInfoByNameTask(std::shared_ptr<EffectConfig> effectConfig,
                           std::string modelName,
                           int32_t businessId,
                           std::optional<std::string> bigVersion,
                           std::optional<std::string> taskId);

  // One request on the calling thread; the answer, or none after a logged failure. The
  // answer's status code is not examined.
  std::shared_ptr<model::algorithm::SingleAlgorithmModelResponse> runDirectly();

  // Public, as the function table reaches them.
  void execute() override { runDirectly(); }
  void onCancel() override {}

 private:
  void onFail(const model::ExceptionResult& result) const;

  std::shared_ptr<EffectConfig> effectConfig_;
  std::string modelName_;
  int32_t businessId_;
  std::optional<std::string> bigVersion_;
};

}  // namespace lookhub::task::algorithm
