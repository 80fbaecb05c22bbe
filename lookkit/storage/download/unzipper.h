// IUnZipper: unpacks what a download stored, when the download needs it.
#pragma once

#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::download {

class IUnZipper : public core::Object {
 public:
  // True when the stored file at `path` was unpacked. Failures may be thrown.
  virtual bool execUnZip(const std::string& path) = 0;
};

}  // namespace lookhub::download
