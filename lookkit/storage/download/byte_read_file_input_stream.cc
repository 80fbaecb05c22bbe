/*
 * Forwards calls to the wrapped body stream, and behaves as an already ended one when there is
 * none.
 */
#include "lookkit/storage/download/byte_read_file_input_stream.h"

namespace lookhub::download {

bool ByteReadFileInputStream::available() {
  return stream_ && stream_->available();
}

void ByteReadFileInputStream::close() {
  if (stream_)
    stream_->close();
}

int32_t ByteReadFileInputStream::read(tessel::foundation::io::file::Bytes& buffer,
                                      int32_t offset,
                                      int32_t length) {
  // -1 marks the end, whereas 0 would not.
  return stream_ ? stream_->read(buffer, offset, length) : -1;
}

}  // namespace lookhub::download
