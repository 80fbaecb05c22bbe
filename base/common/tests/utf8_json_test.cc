/*
 * Covers the conversion between UTF-8 and wide text, the replacement of invalid bytes, and the
 * JSON writer that depends on both.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/common/json_escape.h"
#include "base/common/utf8.h"

namespace {

// The text holds characters of one, two, three and four bytes; the last is expected as the single
// unit 0x1F600, which needs a 32-bit wchar_t.
TEST(Utf8Test, RoundTripsAndReplacesInvalidBytes) {
  const std::string text = "a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80";
  EXPECT_EQ((std::wstring{L'a', 0xE4, 0x4E2D, 0x1F600}), plat::Utf8ToWide(text));
  EXPECT_EQ(text, plat::WideToUtf8(plat::Utf8ToWide(text)));
  EXPECT_EQ(std::wstring(L"a\xFFFD"), plat::Utf8ToWide("a\xFF"));
}

// The number of replacements is fixed too: the two-byte overlong form gives two, while the
// three-byte surrogate and the cut-off character give one each.
TEST(Utf8Test, ValidTextStaysAndInvalidSequencesBecomeReplacements) {
  struct Case {
    std::string text;
    bool valid;
    std::string valid_form;
  };
  const Case cases[] = {
      {"", true, ""},
      {"a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80", true, "a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"t\xC4t", false, "t\xEF\xBF\xBDt"},              // a lead byte alone (Latin-1)
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD"},          // an encoded surrogate
      {"x\xE4\xB8", false, "x\xEF\xBF\xBD"},            // cut short at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valid_form);
    EXPECT_EQ(plat::IsUtf8(c.text), c.valid);
    EXPECT_EQ(plat::ValidUtf8(c.text), c.valid_form);
    // Repairing directly and going through wide text must agree, or the same input would differ by
    // path.
    EXPECT_EQ(plat::ValidUtf8(c.text), plat::WideToUtf8(plat::Utf8ToWide(c.text)));
  }
}

// U+2028 takes the writer's decoding branch; the other rows are pure ASCII and take the direct
// one.
TEST(JsonEscapeTest, EscapesWithTheEnginesRules) {
  struct Case {
    std::string in;
    std::string out;
  } const kCases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01<", 2), "\"\\u0001\\u003C\""},
      {"\xE2\x80\xA8", "\"\\u2028\""},
  };
  for (const Case& c : kCases) {
    // A new string for each case, since the writer appends to what is there.
    std::string out;
    plat::AppendJsonString(out, c.in);
    EXPECT_EQ(c.out, out) << c.in;
  }
}

}  // namespace
