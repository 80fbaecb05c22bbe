// SyncTask: a task that reports to one listener of its own (set any time, from any thread)
// instead of through the registry; the effect fetcher and the models-then-effect fetch
// derive from it. The owner of a running SyncTask cancels it by setting isCanceled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/exception_result.h"

namespace lookhub::task {

template <typename T>
class SyncTask;

template <typename T>
class SyncTaskListener {
 public:
  virtual ~SyncTaskListener() = default;
  virtual void onFailed(SyncTask<T>& task, std::shared_ptr<model::ExceptionResult> failure) = 0;
  virtual void onStart(SyncTask<T>& task) = 0;
  virtual void onFinally(SyncTask<T>& task) = 0;
  virtual void onResponse(SyncTask<T>& task, T result) = 0;
  virtual void onProgress(SyncTask<T>& task, int32_t progress, int64_t totalSize) = 0;
};

template <typename T>
class SyncTask {
 public:
  virtual ~SyncTask() = default;

  // Each forwards to the current listener, if there is one.
  virtual void onFailed(SyncTask& task, std::shared_ptr<model::ExceptionResult> failure) {
    if (auto l = listener_.get())
      l->onFailed(task, std::move(failure));
  }
  virtual void execute() {}
  virtual void onResponse(SyncTask& task, T result) {
    if (auto l = listener_.get())
      l->onResponse(task, std::move(result));
  }
  virtual void onProgress(SyncTask& task, int32_t progress, int64_t totalSize) {
    if (auto l = listener_.get())
      l->onProgress(task, progress, totalSize);
  }
  void onStart(SyncTask& task) {
    if (auto l = listener_.get())
      l->onStart(task);
  }
  void onFinally(SyncTask& task) {
    if (auto l = listener_.get())
      l->onFinally(task);
  }
  void setListener(std::shared_ptr<SyncTaskListener<T>> listener) {
    listener_.set(std::move(listener));
  }

  std::atomic<bool> isCanceled{false};

 private:
  tessel::foundation::concurrent::SharedReference<std::shared_ptr<SyncTaskListener<T>>> listener_;
};

}  // namespace lookhub::task
