// EffectWriteDisk: the writer of an effect download. It stores the archive in the effect
// store registered for the folder of the effect's zipPath, checking the MD5 the effect
// carries, and passes the store's progress to the listener. Without an effect store for
// that folder nothing is written and the download fails. Used by the downloading thread.
#pragma once

#include <memory>

#include "lookkit/model/records.h"
#include "lookkit/storage/download/write_disk.h"

namespace lookhub::download {

class EffectWriteDisk : public IWriteDisk {
 public:
  static constexpr const char* TAG = "EffectWriteDisk";

  explicit EffectWriteDisk(std::shared_ptr<model::Effect> effect) : effect_(std::move(effect)) {}

  // The archive's path in the store; none without a store or a zipPath folder. The store's
  // failures (CurrentEditingException, MD5Exception, I/O) are thrown.
  std::optional<std::string> execWrite(tessel::foundation::io::file::FileInputStream& stream,
                                       int64_t contentLength,
                                       const std::shared_ptr<DownloadListener>& listener) override;

  const std::shared_ptr<model::Effect>& get_effect() const { return effect_; }

 private:
  const std::shared_ptr<model::Effect> effect_;
};

}  // namespace lookhub::download
