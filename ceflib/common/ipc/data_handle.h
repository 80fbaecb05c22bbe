// One decoder of complete channel payloads: the extension's request handler, or a client's
// decoder of replies, events and frames.
#pragma once

namespace ipc {

class DataHandle {
 public:
  virtual ~DataHandle() = default;
  virtual void HandleData(const char* data, int length) = 0;
};

}  // namespace ipc
