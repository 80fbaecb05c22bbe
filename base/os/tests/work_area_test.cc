#include "base/os/work_area.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Runs under a private X server of 1280 x 800 without a window manager, so the work area
// is the whole screen.
TEST(WorkAreaTest, WholeScreenWithoutAWindowManager) {
  plat::WorkArea area = plat::PrimaryWorkArea();
  EXPECT_EQ(area.width, 1280);
  EXPECT_EQ(area.height, 800);
}

// A busy X server now and then resets a new connection; each answer must still be whole.
TEST(WorkAreaTest, EveryCallInARowSeesTheScreen) {
  for (int i = 0; i < 200; ++i) {
    const plat::WorkArea area = plat::PrimaryWorkArea();
    ASSERT_EQ(area.width, 1280) << "call " << i;
    ASSERT_EQ(area.height, 800) << "call " << i;
  }
}

TEST(WorkAreaTest, ZeroWithoutADisplay) {
  testsupport::ScopedEnv env;
  env.Unset("DISPLAY");
  plat::WorkArea area = plat::PrimaryWorkArea();
  EXPECT_EQ(area.width, 0);
  EXPECT_EQ(area.height, 0);
}

}  // namespace
