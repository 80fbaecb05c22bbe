// Text and byte conversions of the requests: a body stream read whole as UTF-8 text, a
// text's UTF-8 bytes, and a byte range as text.
#pragma once

#include <cstdint>
#include <string>

#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/io/streams.h"

namespace lookhub::extension {

// The stream's bytes as text, read in 1,024-byte chunks until read() gives -1, then the
// stream is closed; "" when it is not available.
std::string convertToString(bridge::network::ByteReadStream& stream);

tessel::foundation::io::file::Bytes toByteArrayExt(const std::string& text);

// Bytes [offset, offset + length) as UTF-8 text; the encoding does not change the result.
// Throws IndexOutOfBoundsException unless 0 <= offset <= offset + length <= size.
std::string toString(const tessel::foundation::io::file::Bytes& bytes,
                     int32_t offset,
                     int32_t length,
                     tessel::foundation::io::file::ContentEncoding encoding);

}  // namespace lookhub::extension
