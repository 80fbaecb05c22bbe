/*
 * Checks that the text helpers act on ASCII alone and leave UTF-8 bytes untouched, whatever the
 * locale would say.
 */
#include "base/common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextTest, LowerFoldsOnlyAsciiLetters) {
  EXPECT_EQ("content-type: abc", plat::Lower("Content-Type: ABC"));
  EXPECT_EQ("\xC3\x84z9_", plat::Lower("\xC3\x84Z9_"));  // UTF-8 bytes stay as they are
  EXPECT_EQ("", plat::Lower(""));
}

// The bytes \x84 and \xA4 differ by 0x20, just as 'A' and 'a' do, so folding by that bit alone
// would wrongly match them. An empty prefix matches anything.
TEST(TextTest, StartsWithNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string text;
    std::string prefix;
    bool starts;
  } const kCases[] = {
      {"HTTP/1.1 200 OK", "http/", true},
      {"https://a", "HTTPS://", true},
      {"LOCATION: /x", "location", true},
      {"http", "https", false},
      {"ftp://a", "http", false},
      {"\xC3\x84x", "\xC3\xA4", false},
      {"anything", "", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.starts, plat::StartsWithNoCase(c.text, c.prefix)) << c.text << " / " << c.prefix;
}

// Blanks between words stay, and text of nothing but blanks becomes empty.
TEST(TextTest, TrimDropsAsciiWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  } const kCases[] = {
      {"  value \r\n", "value"}, {"\t\v\fa b\t", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.out, plat::Trim(c.in)) << c.in;
}

}  // namespace
