// DownloadResult: what one download measured and how it ended, filled in by DownloadManager
// and handed to the listener's onFinish. Costs are monotonic milliseconds; the failure is
// absent on success. Made per download; the listener owns it once handed over.
#pragma once

#include <cstdint>
#include <exception>

#include "lookkit/runtime/object.h"

namespace lookhub::download {

class DownloadResult : public core::Object {
 public:
  int64_t get_downloadTimeMillsCost() const { return downloadTimeMillsCost_; }
  void set_downloadTimeMillsCost(int64_t value) { downloadTimeMillsCost_ = value; }
  int64_t get_fetchTimeMillsCost() const { return fetchTimeMillsCost_; }
  void set_fetchTimeMillsCost(int64_t value) { fetchTimeMillsCost_ = value; }
  int64_t get_writeTimeMillsCost() const { return writeTimeMillsCost_; }
  void set_writeTimeMillsCost(int64_t value) { writeTimeMillsCost_ = value; }
  int64_t get_unzipTimeMillsCost() const { return unzipTimeMillsCost_; }
  void set_unzipTimeMillsCost(int64_t value) { unzipTimeMillsCost_ = value; }
  // The size of what the writer stored, measured on disk.
  int64_t get_fileSize() const { return fileSize_; }
  void set_fileSize(int64_t value) { fileSize_ = value; }
  const std::exception_ptr& get_exception() const { return exception_; }
  void set_exception(std::exception_ptr value) { exception_ = std::move(value); }

 private:
  int64_t downloadTimeMillsCost_ = 0;
  int64_t fetchTimeMillsCost_ = 0;
  int64_t writeTimeMillsCost_ = 0;
  int64_t unzipTimeMillsCost_ = 0;
  int64_t fileSize_ = 0;
  std::exception_ptr exception_;
};

}  // namespace lookhub::download
