// AlgorithmDownloader: what the model fetch task plugs into a DownloadManager for one model:
// a writer that stores the download in the model store (AlgorithmModelCache::writeModel)
// and a listener that keeps a failed attempt's failure in the task's failure slot, so that
// the task can raise it when no address succeeds. Used by the downloading thread.
#pragma once

#include <exception>
#include <memory>
#include <optional>

#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/fetch_model_type.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/storage/download/download_listener.h"
#include "lookkit/storage/download/write_disk.h"

namespace lookhub::download {

class AlgorithmDownloader {
 public:
  using FailureSlot = tessel::foundation::concurrent::SharedReference<std::exception_ptr>;

  AlgorithmDownloader(std::shared_ptr<cache::AlgorithmModelCache> cache,
                      std::shared_ptr<model::algorithm::ModelInfo> modelInfo,
                      std::optional<model::algorithm::FetchModelType::Entry> fetchModelType);

  // The model writer: IllegalArgumentException "fetchModelType is required!" or "modelInfo
  // is required!" when either is missing; otherwise the store's writeModel. The content
  // length and the listener are not used.
  std::shared_ptr<IWriteDisk> writer() const;
  // onStart and onProgress do nothing; onFinish puts a result's failure, when it has one,
  // into `failure`.
  static std::shared_ptr<DownloadListener> listener(std::shared_ptr<FailureSlot> failure);

  const std::shared_ptr<cache::AlgorithmModelCache>& get_cache() const { return cache_; }
  const std::shared_ptr<model::algorithm::ModelInfo>& get_modelInfo() const { return modelInfo_; }
  const std::optional<model::algorithm::FetchModelType::Entry>& get_fetchModelType() const {
    return fetchModelType_;
  }

 private:
  const std::shared_ptr<cache::AlgorithmModelCache> cache_;
  const std::shared_ptr<model::algorithm::ModelInfo> modelInfo_;
  const std::optional<model::algorithm::FetchModelType::Entry> fetchModelType_;
};

}  // namespace lookhub::download
