/*
 * Checks that both conversion helpers use UTF-8 whatever code page they are given, in both
 * directions, for empty, ASCII, three-byte and four-byte text, and that an invalid byte does not
 * stop the conversion.
 */
#include "app/code_page_conversion.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageConversion, EveryCodePageIsUtf8) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
  };
  for (unsigned int codePage : {0u, 936u, 65001u}) {
    for (const Case& c : cases) {
      EXPECT_EQ(multiByteToWide(c.bytes, codePage), c.wide) << codePage;
      EXPECT_EQ(wideToMultiByte(c.wide, codePage), c.bytes) << codePage;
    }
  }
  // Bytes that are not UTF-8 read as the replacement character.
  EXPECT_EQ(multiByteToWide("a\xFF", 0), L"a\uFFFD");
}

}  // namespace
