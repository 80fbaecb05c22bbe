// ByteReadFileInputStream: a network body read through the file layer's input stream, so
// the writers copy a download exactly as they copy a file. Opens no file; every call goes
// to the body stream (none: nothing to read). Used by the downloading thread only.
#pragma once

#include <memory>

#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/io/streams.h"

namespace lookhub::download {

class ByteReadFileInputStream : public tessel::foundation::io::file::FileInputStream {
 public:
  explicit ByteReadFileInputStream(std::shared_ptr<bridge::network::ByteReadStream> stream)
      : stream_(std::move(stream)) {}

  bool available() override;
  void close() override;
  int32_t read(tessel::foundation::io::file::Bytes& buffer,
               int32_t offset,
               int32_t length) override;

 private:
  const std::shared_ptr<bridge::network::ByteReadStream> stream_;
};

}  // namespace lookhub::download
