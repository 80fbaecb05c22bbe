// EffectTaskResult: what a synchronous effect fetch hands back: the effect, the failure,
// and the progress and total size reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "lookkit/foundation/concurrent/task.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/records.h"
#include "lookkit/runtime/object.h"

namespace lookhub::task {

// The effect and the exception are independent: setting one does not clear the other, so code that
// changes the outcome must update both. There is no locking here.
class EffectTaskResult : public tessel::foundation::concurrent::BaseTaskResult,
                         public core::Object {
 public:
  // Either pointer may be null. Progress and total size are not arguments and start at 0.
  EffectTaskResult(std::shared_ptr<model::Effect> effect,
                   std::shared_ptr<model::ExceptionResult> exception)
      : effect_(std::move(effect)), exception_(std::move(exception)) {}

  // The reference is to the member itself, so a later set_effect changes what it shows; copy the
  // pointer to keep the effect.
  const std::shared_ptr<model::Effect>& get_effect() const { return effect_; }
  void set_effect(std::shared_ptr<model::Effect> effect) { effect_ = std::move(effect); }
  const std::shared_ptr<model::ExceptionResult>& get_exception() const { return exception_; }
  void set_exception(std::shared_ptr<model::ExceptionResult> e) { exception_ = std::move(e); }
  const std::optional<int32_t>& get_progress() const { return progress_; }
  void set_progress(std::optional<int32_t> progress) { progress_ = progress; }
  const std::optional<int64_t>& get_totalSize() const { return totalSize_; }
  void set_totalSize(std::optional<int64_t> totalSize) { totalSize_ = totalSize; }
  // Returns the object for chaining, as in setProgress(100).setTotalSize(2048). Unlike
  // set_progress, it cannot store an empty value.
  EffectTaskResult& setProgress(int32_t progress) {
    progress_ = progress;
    return *this;
  }
  EffectTaskResult& setTotalSize(int64_t totalSize) {
    totalSize_ = totalSize;
    return *this;
  }

 private:
  std::shared_ptr<model::Effect> effect_;
  std::shared_ptr<model::ExceptionResult> exception_;
  // Starts at 0 rather than empty, so a fresh result cannot be told from one whose progress was
  // set to 0.
  std::optional<int32_t> progress_ = 0;
  std::optional<int64_t> totalSize_ = 0;
};

}  // namespace lookhub::task
