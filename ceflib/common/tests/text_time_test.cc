/*
 * Checks text splitting, writing a string map as JSON, conversion between UTF-8 and wide text, and
 * the millisecond clock, against exact expected values. The tests share no state and can run in
 * any order. The wide-text checks need a 32-bit wchar_t, since one of them puts 0x110000 into a
 * single unit.
 */
#include "ceflib/common/util/text_time.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<std::string>;

// A leading or inner delimiter leaves an empty part, but a closing one adds none: "a,b," gives two
// parts, and "::" split by itself gives one empty part. An empty text or an empty delimiter gives
// no parts.
TEST(SplitStringTest, Table) {
  struct Case {
    std::string text;
    std::string delimiter;
    Parts expected;
  } cases[] = {
      {"a,b,", ",", {"a", "b"}},
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b", "", {}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"::", "::", {""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::SplitString(c.text, c.delimiter), c.expected) << c.text << " / " << c.delimiter;
}

TEST(MapToJsonTest, CompactSortedStringMembers) {
  EXPECT_EQ(util::MapToJson({}), "{}");
  EXPECT_EQ(util::MapToJson({{"b", "2"}, {"a", "1"}}), "{\"a\":\"1\",\"b\":\"2\"}");
  EXPECT_EQ(util::MapToJson({{"k", "q\"\\\n\t<\x01"}}),
            "{\"k\":\"q\\\"\\\\\\n\\t\\u003C\\u0001\"}");
  // The two-byte U+00E9 passes through as it is, while the line separator U+2028 is written as an
  // escape.
  EXPECT_EQ(util::MapToJson({{"k", "\xc3\xa9\xe2\x80\xa8"}}), "{\"k\":\"\xc3\xa9\\u2028\"}");
  EXPECT_EQ(util::MapToJson({{"k", "bad\xff"}}), "{\"k\":\"bad\xef\xbf\xbd\"}");
}

TEST(ConversionTest, RoundTripsAndStopsAtNul) {
  // The literal is broken before the "e" because a hex escape would otherwise take that letter as
  // one more digit.
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80";
  std::wstring wide = util::AnsiToWide(utf8);
  EXPECT_EQ(wide, L"Gr\u00fc\u00dfe \u4f60\u597d \U0001F600");
  EXPECT_EQ(util::WideToUtf8(wide), utf8);
  EXPECT_EQ(util::WideToAnsi(wide), utf8);
  EXPECT_EQ(util::ToWide(utf8), wide);
  // The explicit length of 5 keeps the NUL and the "cd" after it in the input, so the conversion
  // itself has to stop at the NUL.
  EXPECT_EQ(util::AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(util::WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(util::AnsiToWide(""), L"");
}

TEST(ConversionTest, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"\xff", L"\ufffd"},
      {"a\xc3", L"a\ufffd"},             // truncated two-byte sequence
      {"\xe4\xbd" "x", L"\ufffdx"},      // truncated three-byte sequence, resumes at x
      {"\xc0\xaf", L"\ufffd\ufffd"},     // overlong
      {"\xed\xa0\x80", L"\ufffd"},       // encoded surrogate
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::AnsiToWide(c.in), c.out);
  // A lone surrogate or an out-of-range value in wide text cannot be written as UTF-8.
  EXPECT_EQ(util::WideToAnsi(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xef\xbf\xbd");
  EXPECT_EQ(util::WideToAnsi(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xef\xbf\xbd");
}

TEST(NowMsTest, IsEpochMillisecondsAndDoesNotGoDown) {
  uint64_t first = util::NowMs();
  // This bound is a date in 2020 in milliseconds; a clock that returned seconds, about 1700000000,
  // would fail it.
  EXPECT_GT(first, 1600000000000ull);
  uint64_t previous = first;
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = util::NowMs();
    EXPECT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
