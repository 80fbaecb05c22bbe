// IModelDownloadEventListener: the optional listener for model events a configuration may
// carry; called on the thread of the task or lookup that raises the event, and skipped when
// there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/core/object.h"
#include "lookkit/model/model_info.h"

namespace lookhub::listener {

class IModelDownloadEventListener : public core::Object {
 public:
  using Text = std::optional<std::string>;
  virtual void onModelNotFound(const std::shared_ptr<model::Effect>& effect, const Text& error) = 0;
  virtual void onModelDownloadError(const std::shared_ptr<model::Effect>& effect,
                                    const std::shared_ptr<model::algorithm::ModelInfo>& model,
                                    const Text& error) = 0;
  virtual void onFetchModelList(bool success,
                                const Text& error,
                                int64_t durationMs,
                                const Text& sdkVersion) = 0;
  virtual void onModelDownloadSuccess(const std::shared_ptr<model::Effect>& effect,
                                      const std::shared_ptr<model::algorithm::ModelInfo>& model,
                                      int64_t durationMs) = 0;
  virtual void onModelDownloadStart(const std::shared_ptr<model::Effect>& effect,
                                    const std::shared_ptr<model::algorithm::ModelInfo>& model) = 0;
};

}  // namespace lookhub::listener
