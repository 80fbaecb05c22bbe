/*
 * Reads JSON by moving one cursor, pos_, forward over the input text. The container calls check
 * brackets, commas and colons, using depth_ and the first_ flag of the current depth to know
 * whether a comma is due. Scalars all pass through readToken, and the typed reads then interpret
 * the token's text. Strings are views of the input unless they hold an escape, in which case they
 * are decoded into the shared scratch_, which the next such string overwrites. Errors leave
 * through fail, which throws, so a reader is not resumed after one.
 */
#include "lookkit/model/json/lenient_reader.h"

#include <cstring>

#include "base/common/utf8.h"
#include "lookkit/model/json/decoding_exception.h"

namespace lookhub::model::json {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Characters that end an unquoted literal.
bool endsLiteral(char c) {
  switch (c) {
    case ' ':
    case '\n':
    case '\r':
    case '\t':
    case ',':
    case ':':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
      return true;
    default:
      return false;
  }
}

// Only the input is folded to lower case, so the word must be given in lower case. Letters outside
// A to Z are compared as they are.
bool equalsIgnoreCase(std::string_view text, const char* word) {
  const size_t n = std::strlen(word);
  if (text.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i])
      return false;
  }
  return true;
}

}  // namespace

// The offset is where the cursor stands at the time. For a number or boolean that does not
// convert, that is just past the token, not at its start.
void LenientReader::fail(const std::string& what) const {
  throw JsonDecodingException(what + " at offset " + std::to_string(pos_));
}

void LenientReader::skipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_]))
    ++pos_;
}

// Fails at the end of input, so a caller may index text_[pos_] after it. It does not skip white
// space.
char LenientReader::peek() {
  if (pos_ >= text_.size())
    fail("unexpected end of input");
  return text_[pos_];
}

void LenientReader::expect(char c) {
  if (peek() != c)
    fail(std::string("expected '") + c + "'");
  ++pos_;
}

// Depth 0 is the top level, so containers use slots 1 to kMaxDepth, which is why first_ has one
// slot more. The 128th nested container is accepted and the 129th refused.
void LenientReader::enter() {
  if (depth_ >= kMaxDepth)
    fail("nesting too deep");
  first_[++depth_] = true;
}

void LenientReader::beginObject() {
  skipSpace();
  if (peek() != '{')
    fail("expected an object");
  ++pos_;
  enter();
}

bool LenientReader::nextKey(std::string_view& key) {
  skipSpace();
  if (peek() == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  // A closing brace after this comma is not taken as the end: readToken finds an empty literal
  // there and fails, which is how a trailing comma is refused.
  if (!first_[depth_]) {
    expect(',');
    skipSpace();
  }
  first_[depth_] = false;
  key = readToken().text;
  skipSpace();
  expect(':');
  return true;
}

void LenientReader::beginArray() {
  skipSpace();
  if (peek() != '[')
    fail("expected an array");
  ++pos_;
  enter();
}

bool LenientReader::nextItem() {
  skipSpace();
  if (peek() == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // The item after the comma is not looked at here. For "[1,]" this returns true, and the read of
  // the next item then fails on the bracket.
  if (!first_[depth_])
    expect(',');
  first_[depth_] = false;
  return true;
}

bool LenientReader::tryNull() {
  skipSpace();
  if (text_.compare(pos_, 4, "null") != 0)
    return false;
  // The word must end here, so an unquoted "nullable" is left in place as an ordinary literal.
  if (pos_ + 4 < text_.size() && !endsLiteral(text_[pos_ + 4]))
    return false;
  pos_ += 4;
  return true;
}

LenientReader::Token LenientReader::readToken() {
  skipSpace();
  if (peek() == '"')
    return {readQuoted(), true};
  std::string_view literal = readLiteral();
  // An empty literal means the cursor is on a delimiter such as a comma or closing bracket, where
  // a value or key was due.
  if (literal.empty())
    fail(std::string("unexpected '") + text_[pos_] + "'");
  return {literal, false};
}

std::string_view LenientReader::readLiteral() {
  const size_t start = pos_;
  while (pos_ < text_.size() && !endsLiteral(text_[pos_]))
    ++pos_;
  return text_.substr(start, pos_ - start);
}

std::string_view LenientReader::readQuoted() {
  const size_t start = ++pos_;  // after the opening quote
  // Fast path: no escape before the closing quote, so the text is a view of the input.
  const char* base = text_.data();
  const void* quote = std::memchr(base + start, '"', text_.size() - start);
  if (!quote)
    fail("unterminated string");
  const size_t end = static_cast<const char*>(quote) - base;
  // The quote found may itself be escaped, as in "a\"b", but then its backslash lies before it, so
  // this search finds it and the slow path takes over.
  const void* escape = std::memchr(base + start, '\\', end - start);
  if (!escape) {
    pos_ = end + 1;
    return text_.substr(start, end - start);
  }
  // Copies the part before the first escape and goes on from the backslash, one character at a
  // time.
  pos_ = static_cast<const char*>(escape) - base;
  scratch_.assign(text_.data() + start, pos_ - start);
  while (true) {
    if (pos_ >= text_.size())
      fail("unterminated string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return scratch_;
    }
    if (c == '\\') {
      appendEscape();
    } else {
      scratch_ += c;
      ++pos_;
    }
  }
}

uint32_t LenientReader::readHex4() {
  if (pos_ + 4 > text_.size())
    fail("short \\u escape");
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<uint32_t>(c - 'A' + 10);
    else
      fail("bad \\u escape");
  }
  return value;
}

void LenientReader::appendEscape() {
  ++pos_;  // the backslash
  const char c = peek();
  ++pos_;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      scratch_ += c;
      return;
    case 'b':
      scratch_ += '\b';
      return;
    case 'f':
      scratch_ += '\f';
      return;
    case 'n':
      scratch_ += '\n';
      return;
    case 'r':
      scratch_ += '\r';
      return;
    case 't':
      scratch_ += '\t';
      return;
    case 'u':
      break;
    default:
      fail("bad escape");
  }
  uint32_t cp = readHex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF)
    fail("unpaired surrogate");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
      fail("unpaired surrogate");
    pos_ += 2;
    const uint32_t low = readHex4();
    if (low < 0xDC00 || low > 0xDFFF)
      fail("unpaired surrogate");
    // Joins a surrogate pair into one code point. For D83D and DE00 the parts are 0x10000 + 0xF400
    // + 0x200, which gives 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  scratch_ += plat::WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
}

// Only an unquoted null is refused; a quoted "null" is ordinary text. An unquoted 12 is read as
// the string "12".
std::string LenientReader::readString() {
  const Token token = readToken();
  if (!token.quoted && token.text == "null")
    fail("null for a value that is not nullable");
  return std::string(token.text);
}

int64_t LenientReader::parseInteger(int64_t min, int64_t max, const char* kind) {
  const Token token = readToken();
  std::string_view t = token.text;
  if (!token.quoted && t == "null")
    fail("null for a value that is not nullable");
  bool negative = false;
  // One sign is allowed, plus included. A sign alone, or an empty quoted string, leaves no digits
  // and is refused below.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty())
    fail(std::string("not ") + kind);
  // Accumulate as a negative value so the most negative 64-bit value fits.
  int64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9')
      fail(std::string("not ") + kind);
    const int digit = c - '0';
    // Tests before multiplying, so the step below cannot overflow. With value -922337203685477580,
    // the digit 8 passes and gives INT64_MIN, while 9 is refused.
    if (value < (INT64_MIN + digit) / 10)
      fail(std::string("out of range for ") + kind);
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (value == INT64_MIN)
      fail(std::string("out of range for ") + kind);
    value = -value;
  }
  if (value < min || value > max)
    fail(std::string("out of range for ") + kind);
  return value;
}

int32_t LenientReader::readInt32() {
  return static_cast<int32_t>(parseInteger(INT32_MIN, INT32_MAX, "a 32-bit integer"));
}

int64_t LenientReader::readInt64() {
  return parseInteger(INT64_MIN, INT64_MAX, "a 64-bit integer");
}

// Quotes make no difference here. Null, 0 and 1 match neither word and are refused.
bool LenientReader::readBool() {
  const Token token = readToken();
  if (equalsIgnoreCase(token.text, "true"))
    return true;
  if (equalsIgnoreCase(token.text, "false"))
    return false;
  fail("not a boolean");
}

// Recursion is bounded because each nested container passes through enter. Skipped content must
// still be well formed, and a null is accepted as a plain literal.
void LenientReader::skipValue() {
  skipSpace();
  const char c = peek();
  if (c == '{') {
    beginObject();
    std::string_view key;
    while (nextKey(key))
      skipValue();
  } else if (c == '[') {
    beginArray();
    while (nextItem())
      skipValue();
  } else {
    readToken();
  }
}

void LenientReader::finish() {
  skipSpace();
  if (pos_ != text_.size())
    fail("text after the top-level value");
}

}  // namespace lookhub::model::json
