#include "base/os/env_int.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(EnvIntTest, TakesOnlyWholeNumbersInRange) {
  struct Case {
    const char* text;  // null: unset
    int expected;
  } const kCases[] = {
      {nullptr, 7}, {"", 7},     {"12", 12}, {"0", 0},   {"100", 100}, {"101", 7},
      {"-1", 7},    {"12ms", 7}, {"1.5", 7}, {"ten", 7}, {" 12", 12},  {"99999999999999999999", 7},
  };
  for (const Case& c : kCases) {
    testsupport::ScopedEnv env;
    if (c.text)
      env.Set("PLAT_ENV_INT_TEST", c.text);
    else
      env.Unset("PLAT_ENV_INT_TEST");
    EXPECT_EQ(plat::EnvInt("PLAT_ENV_INT_TEST", 0, 100, 7), c.expected)
        << (c.text ? c.text : "(unset)");
  }
}

}  // namespace
