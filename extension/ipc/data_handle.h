// The request handler the extension's channel context hands each complete payload to.
#pragma once

namespace ipc {

class DataHandle {
 public:
  virtual ~DataHandle() = default;
  virtual void HandleData(const char* data, int length) = 0;
};

}  // namespace ipc
