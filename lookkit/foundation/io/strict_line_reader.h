// StrictLineReader: reads a file as text lines ended by LF, with one CR before the LF
// dropped. The journal disk cache and the settings store read their line files with it.
// A last line without LF is not returned; `get_end()` is then -1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/io/streams.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::io::file::ByteArrayOutputStream;
using tessel::foundation::io::file::ContentEncoding;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::ZvCloseable;

class StrictLineReader : public ZvCloseable {
 public:
  static constexpr const char* TAG = "StrictLineReader";
  static constexpr uint8_t CR = 13;
  static constexpr uint8_t LF = 10;
  static constexpr int32_t kBufferSize = 8192;

  // Only Ascii is accepted; any other encoding raises "Unsupported encoding!".
  StrictLineReader(std::shared_ptr<FileInputStream> inputStream, ContentEncoding encoding);

  // The next line without its terminator, or none at the end of the input (or of a last
  // line without LF), or once closed.
  std::optional<std::string> readLine();
  // The same into `line`, whose storage is reused; false where readLine answers none.
  bool readLine(std::string& line);
  // Closes the stream and drops the buffer.
  void close() override;

  int32_t get_end() const { return end_; }

  // Collects a line that spans more than one buffer fill; its text leaves out a last CR.
  class LineBuffer : public ByteArrayOutputStream {
   public:
    explicit LineBuffer(int32_t initialSize) : ByteArrayOutputStream(initialSize) {}
    std::string toString() const override;
  };

 private:
  bool fillBuf();
  // The rest of a line that runs past the buffer, read on through later fills.
  std::optional<std::string> readSplitLine();

  std::shared_ptr<FileInputStream> inputStream_;
  ContentEncoding encoding_;
  std::unique_ptr<tessel::foundation::io::file::Bytes> buf_;
  int32_t pos_ = 0;
  int32_t end_ = 0;
};

}  // namespace lookhub::cache::disklrucache
