// The result interfaces of the effect platform's asynchronous requests. A caller's listener
// is stored by task id in the configuration's CallbackManager; when the task finishes, the
// main looper looks it up and calls onSuccess with the result, or onFail with no result and
// the failure record. The lifecycle pair runs on the task's thread around its work.
#pragma once

#include <cstdint>
#include <memory>

#include "lookkit/runtime/object.h"

namespace lookhub::model {
class Effect;
class ExceptionResult;
class ProviderEffect;
}  // namespace lookhub::model

namespace lookhub::listener {

// The failure side of every result listener, reachable without knowing its result type.
class IFailureListener : public virtual core::Object {
 public:
  // onFail with no result.
  virtual void onFailure(std::shared_ptr<model::ExceptionResult> failure) = 0;
};

// T is the result type; "no result" is T's empty value (an empty pointer).
template <typename T>
class ILookHubBaseListener : public IFailureListener {
 public:
  virtual void onSuccess(T result) = 0;
  virtual void onFail(T result, std::shared_ptr<model::ExceptionResult> failure) = 0;
  void onFailure(std::shared_ptr<model::ExceptionResult> failure) final {
    onFail(T(), std::move(failure));
  }
};

// The lifecycle calls, apart from the result type so a task can find them without knowing it.
class ILookHubLifeCycle : public virtual core::Object {
 public:
  virtual void onStart() = 0;
  virtual void onFinally() = 0;
};

template <typename T>
class ILookHubWithLifeCycleListener : public ILookHubBaseListener<T>, public ILookHubLifeCycle {};

// The listener of one effect's download.
class IFetchEffectListener : public ILookHubBaseListener<std::shared_ptr<model::Effect>> {
 public:
  virtual void onProgress(std::shared_ptr<model::Effect> effect,
                          int32_t progress,
                          int64_t totalSize) = 0;
  virtual void onStart(std::shared_ptr<model::Effect> effect) = 0;
};

// The listener of one provider sticker's download: progress as an integer percentage of the
// expected total, any number of times before the outcome.
class IDownloadProviderEffectProgressListener
    : public ILookHubBaseListener<std::shared_ptr<model::ProviderEffect>> {
 public:
  virtual void onProgress(std::shared_ptr<model::ProviderEffect> effect,
                          int32_t progress,
                          int64_t totalSize) = 0;
};

// Told once when an update-tag write has ended, whatever its outcome.
class IUpdateTagListener : public virtual core::Object {
 public:
  virtual void onFinally() = 0;
};

}  // namespace lookhub::listener
