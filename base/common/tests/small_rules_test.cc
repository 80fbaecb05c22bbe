/*
 * Pins down the character-level helpers that other text code builds on: measuring one UTF-8
 * character, cutting text at a byte limit and reading a hex digit.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/common/text.h"
#include "base/common/utf8.h"

namespace {

// Length 0 stands for refusal as well as for empty input, so a caller that advances by the result
// has to handle 0 itself.
TEST(Utf8RulesTest, SequenceLengthTakesOnlyWholeValidCharacters) {
  struct Case {
    std::string bytes;
    size_t length;
  } const kCases[] = {
      {"a", 1},
      {"\xC3\xA4", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 0},              // cut short
      {"\xE2\x82", 0},          // cut short
      {"\x80", 0},              // a stray continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xC3\x41", 0},          // no continuation byte
      {"", 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.length, plat::Utf8SequenceLength(c.bytes.data(), c.bytes.size())) << c.bytes;
}

// The limit counts bytes, not characters: two three-byte characters cut at 5 keep only the first,
// and a four-byte one cut at 3 leaves nothing.
TEST(Utf8RulesTest, CutNeverSplitsACharacter) {
  struct Case {
    std::string text;
    size_t max;
    std::string out;
  } const kCases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a\xC3\xA4", 2, "a"},
      {"a\xC3\xA4z", 3, "a\xC3\xA4"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", 3, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.out, plat::CutUtf8(c.text, c.max)) << c.text << " " << c.max;
}

TEST(TextRulesTest, HexDigitValueReadsBothCases) {
  const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(i, plat::HexDigitValue(kDigits[i]));
    EXPECT_EQ(i, plat::HexDigitValue(static_cast<char>(std::toupper(kDigits[i]))));
  }
  // These are mostly the direct neighbours of the digit ranges: '/' and ':' around 0-9, '@' and
  // 'G' around A-F, '`' and 'g' around a-f. The last byte is negative where char is signed.
  for (char c : std::string("gG/:@` \xff"))
    EXPECT_EQ(-1, plat::HexDigitValue(c)) << static_cast<int>(c);
}

}  // namespace
