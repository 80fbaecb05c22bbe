// WritableByteReadStream: a received body, read back from the buffer the network call wrote
// it into. Not shared: filled during the host's network call, read afterwards on the same
// task thread.
#pragma once

#include <memory>

#include "lookkit/exec/network_client.h"

namespace lookhub {

class WritableByteReadStream : public bridge::network::ByteReadStream {
 public:
  static constexpr const char* TAG = "WritableByteReadStream";

  explicit WritableByteReadStream(
      std::shared_ptr<tessel::foundation::io::file::ByteArrayOutputStream> buffer)
      : byteArrayOutputStream_(std::move(buffer)) {}

  const std::shared_ptr<tessel::foundation::io::file::ByteArrayOutputStream>&
  get_byteArrayOutputStream() const {
    return byteArrayOutputStream_;
  }

  // True until close() has dropped bytes that were read into.
  bool available() override;
  // Drops the bytes; the read position stays.
  void close() override;
  // Throws IndexOutOfBoundsException for a bad position, offset or length, or a destination
  // without room.
  int32_t read(tessel::foundation::io::file::Bytes& destination,
               int32_t offset,
               int32_t length) override;

 private:
  std::shared_ptr<tessel::foundation::io::file::ByteArrayOutputStream> byteArrayOutputStream_;
  int32_t position_ = 0;
};

}  // namespace lookhub
