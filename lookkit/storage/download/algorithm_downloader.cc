/*
 * Adapts one model fetch to the download interfaces: a write step that passes the body stream to
 * the model cache, and a listener that records how an attempt failed. Both hold their own shared
 * pointers, so they stay usable after the AlgorithmDownloader that made them is gone. They share
 * no state with each other.
 */
#include "lookkit/storage/download/algorithm_downloader.h"

#include "lookkit/foundation/errors.h"

namespace lookhub::download {

using model::algorithm::FetchModelType;
using model::algorithm::ModelInfo;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::io::file::FileInputStream;

namespace {

class ModelWriteDisk : public IWriteDisk {
 public:
  ModelWriteDisk(std::shared_ptr<cache::AlgorithmModelCache> cache,
                 std::shared_ptr<ModelInfo> info,
                 std::optional<FetchModelType::Entry> type)
      : cache_(std::move(cache)), info_(std::move(info)), type_(type) {}

  std::optional<std::string> execWrite(FileInputStream& stream,
                                       int64_t,
                                       const std::shared_ptr<DownloadListener>&) override {
    // Checked here, not on construction, so writer() succeeds with either value missing and the
    // throw comes before the stream is touched. With both missing, the message names
    // fetchModelType.
    if (!type_)
      throw IllegalArgumentException("fetchModelType is required!");
    if (!info_)
      throw IllegalArgumentException("modelInfo is required!");
    return cache_->writeModel(*type_, *info_, stream);
  }

 private:
  const std::shared_ptr<cache::AlgorithmModelCache> cache_;
  const std::shared_ptr<ModelInfo> info_;
  const std::optional<FetchModelType::Entry> type_;
};

class ModelListener : public DownloadListener {
 public:
  explicit ModelListener(std::shared_ptr<AlgorithmDownloader::FailureSlot> failure)
      : failure_(std::move(failure)) {}
  void onStart() override {}
  void onFinish(const std::shared_ptr<DownloadResult>& result) override {
    // A result without an exception leaves the slot as it was: after a failed attempt and then a
    // successful one, it still holds the first failure. After two failures it holds the second. A
    // null slot turns recording off.
    if (result && result->get_exception() && failure_)
      failure_->set(result->get_exception());
  }
  void onProgress(int32_t, int64_t) override {}

 private:
  const std::shared_ptr<AlgorithmDownloader::FailureSlot> failure_;
};

}  // namespace

AlgorithmDownloader::AlgorithmDownloader(std::shared_ptr<cache::AlgorithmModelCache> cache,
                                         std::shared_ptr<ModelInfo> modelInfo,
                                         std::optional<FetchModelType::Entry> fetchModelType)
    : cache_(std::move(cache)), modelInfo_(std::move(modelInfo)), fetchModelType_(fetchModelType) {}

std::shared_ptr<IWriteDisk> AlgorithmDownloader::writer() const {
  return std::make_shared<ModelWriteDisk>(cache_, modelInfo_, fetchModelType_);
}

std::shared_ptr<DownloadListener> AlgorithmDownloader::listener(
    std::shared_ptr<FailureSlot> failure) {
  return std::make_shared<ModelListener>(std::move(failure));
}

}  // namespace lookhub::download
