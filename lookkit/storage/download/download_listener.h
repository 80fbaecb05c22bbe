// DownloadListener: told of one download's start, its progress (from the writer) and its
// end. Called on the downloading thread.
#pragma once

#include <cstdint>
#include <memory>

#include "lookkit/runtime/object.h"
#include "lookkit/storage/download/download_result.h"

namespace lookhub::download {

class DownloadListener : public core::Object {
 public:
  virtual void onStart() = 0;
  virtual void onFinish(const std::shared_ptr<DownloadResult>& result) = 0;
  // The percentage written and the expected total.
  virtual void onProgress(int32_t progress, int64_t total) = 0;
};

}  // namespace lookhub::download
