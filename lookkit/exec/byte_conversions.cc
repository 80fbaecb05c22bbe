/*
 * Drains a body stream into a string and copies between strings and byte arrays. The bytes are
 * copied as they are, with no check that they form valid UTF-8.
 */
#include "lookkit/exec/byte_conversions.h"

#include "lookkit/foundation/errors.h"

namespace lookhub::extension {

using tessel::foundation::io::file::ByteArrayOutputStream;
using tessel::foundation::io::file::Bytes;

std::string convertToString(bridge::network::ByteReadStream& stream) {
  if (!stream.available())
    return std::string();
  ByteArrayOutputStream collected(32);
  Bytes chunk(1024);
  int32_t n;
  // Only a negative count ends the loop; a read of 0 bytes continues it. Just n bytes are written,
  // as the rest of chunk may be left from an earlier read.
  while ((n = stream.read(chunk, 0, static_cast<int32_t>(chunk.size()))) >= 0)
    collected.write(chunk, 0, n);
  stream.close();
  return collected.toString();
}

Bytes toByteArrayExt(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string toString(const Bytes& bytes,
                     int32_t offset,
                     int32_t length,
                     tessel::foundation::io::file::ContentEncoding) {
  // The sum is taken in 64 bits: offset 2147483647 with length 1 would overflow int32_t.
  if (offset < 0 || length < 0 ||
      static_cast<int64_t>(offset) + length > static_cast<int64_t>(bytes.size())) {
    throw tessel::foundation::IndexOutOfBoundsException(
        "toString: offset " + std::to_string(offset) + ", length " + std::to_string(length));
  }
  return std::string(bytes.begin() + offset, bytes.begin() + offset + length);
}

}  // namespace lookhub::extension
