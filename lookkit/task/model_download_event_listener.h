// IModelDownloadEventListener: the optional listener for model events a configuration may
// carry; called on the thread of the task or lookup that raises the event, and skipped when
// there is none. A model that was not found or failed to download comes with the error
// object itself; the model list's outcome with an error text.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/model/model_info.h"
#include "lookkit/runtime/object.h"

namespace lookhub::listener {

class IModelDownloadEventListener : public core::Object {
 public:
  using Text = std::optional<std::string>;
  virtual void onModelNotFound(const std::shared_ptr<model::Effect>& effect,
                               const std::exception_ptr& error) = 0;
  virtual void onModelDownloadError(const std::shared_ptr<model::Effect>& effect,
                                    const std::shared_ptr<model::algorithm::ModelInfo>& model,
                                    const std::exception_ptr& error) = 0;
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
