// ConfigReader: the cursor over a network description text that the parser and every
// layer's Parse read with. Separators are space, '\n', '\r' and '\\'. Lines and words are
// copied at most 256 characters at a time.
#ifndef ORRERY_NEXEL_CONFIG_READER_H_
#define ORRERY_NEXEL_CONFIG_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace nexel {

class ConfigReader {
 public:
  static constexpr size_t kMaxToken = 256;

  // The text must outlive the reader.
  explicit ConfigReader(const std::string& text) : text_(text.c_str()), end_(text.size()) {}

  // Up to the next '\n' (consumed and included) or the end, at most 256 characters; a
  // longer line comes in pieces.
  std::string ReadLine();
  // Skips separators, then copies up to the next separator, at most 256 characters; empty
  // at the end of the text.
  std::string ReadWord();
  // Skips everything that is neither a digit nor '-', then reads an optional '-' and
  // decimal digits. A value beyond int32 saturates and marks the reader as overflowed.
  int32_t ReadInt();
  // Skips spaces, '\n' and '\r' (not backslashes); true when characters remain.
  bool HasMore();

  size_t consumed() const { return pos_; }
  // True when no character at all remains (whitespace included).
  bool AtEnd() const { return pos_ >= end_ || text_[pos_] == '\0'; }
  // True once ReadInt met a number that does not fit in 32 bits.
  bool overflowed() const { return overflowed_; }

 private:
  const char* text_;
  size_t end_;
  size_t pos_ = 0;
  bool overflowed_ = false;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_CONFIG_READER_H_
