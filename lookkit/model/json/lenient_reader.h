// LenientReader: a pull reader over JSON text in the service's loose dialect, used by the
// generated record readers to fill a record's slots straight from the text, without a tree.
//
// Accepted beyond strict JSON: unquoted keys and unquoted values (an unquoted literal runs
// up to white space or one of , : [ ] { } "), numbers and booleans in quotes, booleans in
// any letter case. Refused with JsonDecodingException: malformed structure, trailing
// commas, nesting deeper than kMaxDepth, null where the element is not nullable, numbers
// with a fraction or exponent or out of range where an integer is expected, escapes that
// do not form valid Unicode, and anything but white space after the top-level value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lookhub::model::json {

class LenientReader {
 public:
  // Objects and arrays nested deeper than this are refused.
  static constexpr int kMaxDepth = 128;

  explicit LenientReader(std::string_view text) : text_(text) {}

  // Objects: beginObject(), then nextKey() until it returns false (it consumes the closing
  // brace); after each key exactly one value must be read or skipped.
  void beginObject();
  bool nextKey(std::string_view& key);

  // Arrays: beginArray(), then nextItem() before each item until it returns false.
  void beginArray();
  bool nextItem();

  // Consumes an unquoted null and returns true, or leaves the value and returns false.
  bool tryNull();

  // Values of the kinds the records hold; each refuses null.
  std::string readString();
  int32_t readInt32();
  int64_t readInt64();
  bool readBool();

  // Skips one value whole, nested objects and arrays included.
  void skipValue();

  // Refuses anything but white space after the top-level value.
  void finish();

  [[noreturn]] void fail(const std::string& what) const;

 private:
  // A scalar token: its text, and whether it was quoted.
  struct Token {
    std::string_view text;
    bool quoted;
  };

  void skipSpace();
  char peek();
  void expect(char c);
  void enter();
  // Reads a quoted string (escapes decoded into scratch_ when needed) or an unquoted
  // literal; the view stays valid until the next read.
  Token readToken();
  std::string_view readQuoted();
  std::string_view readLiteral();
  void appendEscape();
  uint32_t readHex4();
  int64_t parseInteger(int64_t min, int64_t max, const char* kind);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  // Per open container: has it read its first member yet.
  bool first_[kMaxDepth + 1] = {};
  std::string scratch_;
};

}  // namespace lookhub::model::json
