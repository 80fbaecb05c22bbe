// The result adapters of NativeLookHub: listener objects that hold a request's C callbacks
// and context words, write the request's debug line (tag "NativeLookHub") and call the host
// with new pinned references. They run where lookkit reports, on the main looper.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lookkit/hub/native_look_hub.h"
#include "lookkit/model/exception_result.h"

namespace lookhub::detail {

using Failure = std::shared_ptr<model::ExceptionResult>;

// Calls the host's success or failure callback with new references.
class HostDelivery {
 public:
  explicit HostDelivery(const ResultCallbacks& callbacks) : callbacks_(callbacks) {}
  void success(const core::ObjectRef& result) const;
  void failure(const core::ObjectRef& argument, const Failure& failure) const;

 private:
  ResultCallbacks callbacks_;
};

// A listener of T whose result and failed argument become host objects.
template <typename T>
class ResultAdapter : public listener::ILookHubBaseListener<T> {
 public:
  using ToObject = std::function<core::ObjectRef(const T&)>;
  using Line = std::function<std::string(const T&)>;
  using FailLine = std::function<std::string(const Failure&)>;

  ResultAdapter(const ResultCallbacks& callbacks,
                ToObject result,
                ToObject failedArgument,
                Line successLine,
                FailLine failLine)
      : delivery_(callbacks),
        result_(std::move(result)),
        failedArgument_(std::move(failedArgument)),
        successLine_(std::move(successLine)),
        failLine_(std::move(failLine)) {}

  void onSuccess(T value) override;
  void onFail(T argument, Failure failure) override;

 private:
  HostDelivery delivery_;
  ToObject result_;
  ToObject failedArgument_;
  Line successLine_;
  FailLine failLine_;
};

// fetchEffect's adapter: also passes progress on as a fraction.
class FetchEffectAdapter : public listener::IFetchEffectListener {
 public:
  FetchEffectAdapter(const ResultCallbacks& callbacks,
                     lookkit_progress_callback progress,
                     void* progressCtx)
      : delivery_(callbacks), progress_(progress), progressCtx_(progressCtx) {}
  void onSuccess(std::shared_ptr<model::Effect> effect) override;
  void onFail(std::shared_ptr<model::Effect> effect, Failure failure) override;
  void onProgress(std::shared_ptr<model::Effect> effect,
                  int32_t progress,
                  int64_t totalSize) override;
  void onStart(std::shared_ptr<model::Effect>) override {}

 private:
  HostDelivery delivery_;
  lookkit_progress_callback progress_;
  void* progressCtx_;
};

// checkUpdate's adapter: the answer as a byte, failures without an argument.
class UpdateCheckAdapter : public listener::ILookHubBaseListener<bool> {
 public:
  UpdateCheckAdapter(lookkit_update_success_callback success,
                     void* successCtx1,
                     void* successCtx2,
                     lookkit_update_failure_callback failure,
                     void* failureCtx1,
                     void* failureCtx2)
      : success_(success),
        successCtx1_(successCtx1),
        successCtx2_(successCtx2),
        failure_(failure),
        failureCtx1_(failureCtx1),
        failureCtx2_(failureCtx2) {}
  void onSuccess(bool updated) override;
  void onFail(bool, Failure failure) override;

 private:
  lookkit_update_success_callback success_;
  void *successCtx1_, *successCtx2_;
  lookkit_update_failure_callback failure_;
  void *failureCtx1_, *failureCtx2_;
};

// An effect list as the host's list object.
core::ObjectRef effectListObject(const LookHub::Effects& effects);
std::string failureText(const Failure& failure);

}  // namespace lookhub::detail
