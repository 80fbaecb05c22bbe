// IFileUnzipper: unpacks an archive into a folder for the effect and resource downloads. The
// host may install one (NativeLookHub::setFileUnzipper); without one lookkit unpacks with
// its own extractor. Called on download task threads, possibly several at once.
#pragma once

#include <cstdint>
#include <string>

#include "lookkit/core/object.h"

namespace lookhub::bridge {

class IFileUnzipper : public core::Object {
 public:
  // 0 on success; anything else is a failure.
  virtual int32_t unZip(const std::string& zipPath, const std::string& destination) = 0;
};

}  // namespace lookhub::bridge
