// IWriteDisk: where a download's body goes. DownloadManager hands it the body stream; it
// stores the bytes and answers the stored file's path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/io/streams.h"
#include "lookkit/runtime/object.h"
#include "lookkit/storage/download/download_listener.h"

namespace lookhub::download {

class IWriteDisk : public core::Object {
 public:
  // The stored file's path; none when nothing could be stored. Failures may be thrown.
  virtual std::optional<std::string> execWrite(
      tessel::foundation::io::file::FileInputStream& stream,
      int64_t contentLength,
      const std::shared_ptr<DownloadListener>& listener) = 0;
};

}  // namespace lookhub::download
