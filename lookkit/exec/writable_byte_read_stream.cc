/*
 * Serves a buffered body through a position that moves forward with each read. The buffer is
 * shared, so closing empties it for every holder, while the position stays where reading stopped.
 */
#include "lookkit/exec/writable_byte_read_stream.h"

#include <algorithm>
#include <cstring>

#include "lookkit/foundation/errors.h"

namespace lookhub {

using tessel::foundation::IndexOutOfBoundsException;

bool WritableByteReadStream::available() {
  return position_ <= byteArrayOutputStream_->get_count();
}

void WritableByteReadStream::close() {
  byteArrayOutputStream_->set_count(0);
}

int32_t WritableByteReadStream::read(tessel::foundation::io::file::Bytes& destination,
                                     int32_t offset,
                                     int32_t length) {
  const int32_t count = byteArrayOutputStream_->get_count();
  if (position_ < 0 || count - position_ < 0 || offset < 0 ||
      static_cast<size_t>(offset) > destination.size() || length < 0) {
    throw IndexOutOfBoundsException("read: position " + std::to_string(position_) + ", offset " +
                                    std::to_string(offset) + ", length " + std::to_string(length));
  }
  // With 10 bytes held and position 8, a length of 5 gives n = 2; the next call gives n = 0 and
  // returns -1, as does a length of 0. Room is checked against n, not length.
  const int32_t n = std::min(length, count - position_);
  if (static_cast<size_t>(n) > destination.size() - static_cast<size_t>(offset))
    throw IndexOutOfBoundsException("read: no room for " + std::to_string(n) + " bytes");
  if (n > 0)
    std::memcpy(destination.data() + offset, byteArrayOutputStream_->data() + position_, n);
  position_ += n;
  return n == 0 ? -1 : n;
}

}  // namespace lookhub
