#include "base/common/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table for both rules: what a single name may be, and what a relative path splits
// into (empty |parts| with |confined| false: refused).
struct Case {
  std::string input;
  bool plain;
  bool confined;
  std::vector<std::string> parts;
};

const Case kCases[] = {
    {"lesson", true, true, {"lesson"}},
    {"Lesson 1.desktop", true, true, {"Lesson 1.desktop"}},
    {"a.b", true, true, {"a.b"}},
    {"", false, false, {}},
    {".", false, true, {}},
    {"..", false, false, {}},
    {"a..b", false, true, {"a..b"}},
    {"a/b", false, true, {"a", "b"}},
    {"a\\b", false, true, {"a", "b"}},
    {"a//./b/", false, true, {"a", "b"}},
    {"a/../b", false, false, {}},
    {"a\\..\\b", false, false, {}},
    {"..\\b", false, false, {}},
    {"/etc/passwd", false, false, {}},
    {"\\windows", false, false, {}},
    {std::string("a\0b", 3), false, false, {}},
};

TEST(NamesTest, PlainNamesAndConfinedPathsFollowOneTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("input: " + c.input);
    EXPECT_EQ(c.plain, plat::IsPlainName(c.input));
    std::vector<std::string> parts = {"stale"};
    EXPECT_EQ(c.confined, plat::SplitConfinedPath(c.input, &parts));
    EXPECT_EQ(c.parts, parts);
  }
}

}  // namespace
