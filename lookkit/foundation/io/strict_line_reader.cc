/*
 * Cuts a byte stream into lines through one buffer, in which pos_ up to end_ marks the unread
 * part. A line whose LF is already buffered is copied straight out; otherwise readSplitLine
 * gathers its pieces across refills. buf_ doubles as the open flag: once close() has dropped it,
 * readLine returns no line.
 */
#include "lookkit/foundation/io/strict_line_reader.h"

#include <cstring>

#include "lookkit/foundation/errors.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;

StrictLineReader::StrictLineReader(std::shared_ptr<FileInputStream> inputStream,
                                   ContentEncoding encoding)
    : inputStream_(std::move(inputStream)), encoding_(encoding) {
  if (encoding != ContentEncoding::Ascii)
    throw IllegalArgumentException("Unsupported encoding!");
  if (!inputStream_)
    throw tessel::foundation::NullPointerException("no input stream");
  buf_ = std::make_unique<tessel::foundation::io::file::Bytes>(kBufferSize);
}

void StrictLineReader::close() {
  if (!buf_)
    return;
  // Dropped before the stream is closed, so a second close() returns early.
  buf_.reset();
  inputStream_->close();
}

bool StrictLineReader::fillBuf() {
  if (!buf_)
    throw Exception("buf is null!");
  const int32_t count = inputStream_->read(*buf_, 0, kBufferSize);
  // Both 0 and -1 from the stream mean that no bytes are left. pos_ and end_ then stay as they
  // were, which keeps the -1 set by readSplitLine.
  if (count <= 0)
    return false;
  pos_ = 0;
  end_ = count;
  return true;
}

std::optional<std::string> StrictLineReader::readLine() {
  std::string line;
  if (!readLine(line))
    return std::nullopt;
  return line;
}

bool StrictLineReader::readLine(std::string& out) {
  if (!buf_)
    return false;
  if (pos_ >= end_ && !fillBuf())
    return false;
  const uint8_t* bytes = buf_->data();
  if (const void* found = std::memchr(bytes + pos_, LF, static_cast<size_t>(end_ - pos_))) {
    const int32_t i = static_cast<int32_t>(static_cast<const uint8_t*>(found) - bytes);
    // For "ab", CR, LF at pos_ 0, i is 3 and lineEnd 2, giving "ab" and pos_ 4. The i > pos_ test
    // keeps an LF at index 0 from looking at a byte before the buffer.
    const int32_t lineEnd = (i > pos_ && bytes[i - 1] == CR) ? i - 1 : i;
    out.assign(reinterpret_cast<const char*>(bytes) + pos_, lineEnd - pos_);
    pos_ = i + 1;
    return true;
  }
  std::optional<std::string> line = readSplitLine();
  if (!line)
    return false;
  out = std::move(*line);
  return true;
}

std::optional<std::string> StrictLineReader::readSplitLine() {
  LineBuffer line(end_ - pos_ + 80);
  for (;;) {
    line.write(*buf_, pos_, end_ - pos_);
    // Marks a line still waiting for its LF. When the refill fails the mark stays and the text
    // collected so far is discarded.
    end_ = -1;
    if (!fillBuf())
      return std::nullopt;
    const uint8_t* fresh = buf_->data();
    for (int32_t i = pos_; i < end_; ++i) {
      if (fresh[i] == LF) {
        // If the LF comes first in the new fill there is nothing to add; a CR that ended the
        // previous fill is already last in `line`, and toString() drops it.
        if (i > pos_)
          line.write(*buf_, pos_, i - pos_);
        pos_ = i + 1;
        return line.toString();
      }
    }
  }
}

std::string StrictLineReader::LineBuffer::toString() const {
  int32_t length = get_count();
  if (length > 0 && storage()[length - 1] == CR)
    --length;
  return std::string(storage().begin(), storage().begin() + length);
}

}  // namespace lookhub::cache::disklrucache
