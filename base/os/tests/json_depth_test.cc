#include "base/os/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonDepthTest, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    int max_depth;
    bool within;
  } cases[] = {
      {"", 1, true},
      {"[]", 1, true},
      {"[[]]", 1, false},
      {"{\"a\":[{}]}", 3, true},
      {"{\"a\":[{}]}", 2, false},
      {"[\"[[[[\"]", 1, true},
      {"[\"\\\"[[[\"]", 1, true},  // an escaped quote does not end the string
      {"]]]][[", 2, true},         // stray closers never go below zero
      {std::string(100000, '['), plat::kMaxJsonNesting, false},
      {std::string(plat::kMaxJsonNesting, '['), plat::kMaxJsonNesting, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::JsonNestingWithin(c.text, c.max_depth), c.within) << c.text.substr(0, 20);
}

}  // namespace
