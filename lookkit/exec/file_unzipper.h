// IFileUnzipper: the host's archive unpacker, installed on a configuration. The effect store
// and the effect downloads prefer it to the library's own extractor when one is set.
#pragma once

#include <cstdint>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::bridge {

class IFileUnzipper : public core::Object {
 public:
  // Unpacks the archive at zipPath into the folder destination; 0 means success, any other
  // value failure.
  virtual int32_t unZip(const std::string& zipPath, const std::string& destination) = 0;
};

}  // namespace lookhub::bridge
