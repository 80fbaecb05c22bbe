/*
 * Checks that util::BuildMachineInfo() joins firmware, processor, memory and screen values with
 * "--", taking all but the screen size from files planted under a substitute root, and that
 * util::GetMachineInfo() sends the same text to the debug output.
 */
#include "ceflib/common/util/machine_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MachineInfoTest, DescribesTheMachineFromItsFirmwareValues) {
  testsupport::TempHome home;
  testsupport::SysRoot root;
  root.WriteFile("/sys/class/dmi/id/sys_vendor", "Maker Inc.\n");
  root.WriteFile("/sys/class/dmi/id/product_family", "Family X\n");
  root.WriteFile("/sys/class/dmi/id/product_name", "Model 7\n");
  root.WriteFile("/sys/class/dmi/id/board_vendor", "Board Co\n");
  root.WriteFile("/sys/class/dmi/id/board_name", "B-1\n");
  root.WriteFile("/sys/class/dmi/id/board_version", "rev 2\n");
  root.WriteFile("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\n");
  root.WriteFile("/proc/meminfo", "MemTotal:        8388607 kB\nMemAvailable:    1024 kB\n");
  // 8388607 kB is one short of 8192 MB and must truncate to 8191MB. The screen size depends on the
  // machine, so only its digits-x-digits form is matched.
  const std::regex expected(
      "Maker Inc\\.--Family X--Model 7--Board Co--B-1--rev 2--Test CPU @ 3\\.00GHz--8191MB"
      "--\\d+x\\d+");
  const std::string info = util::BuildMachineInfo();
  EXPECT_TRUE(std::regex_match(info, expected)) << info;

  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", home.dir().Path("prog"));
  home.dir().WriteFile("prog/config.json", "{\"debug\":true}");
  util::LoadConfig(true);
  std::vector<std::string> seen;
  plat::SetDebugOutputHook([&](const std::string& text) { seen.push_back(text); });
  util::GetMachineInfo();
  // The hook holds seen by reference, so it is removed before seen goes out of scope.
  plat::SetDebugOutputHook(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "cef_machine_info " + info);
}

TEST(MachineInfoTest, WithoutFirmwareValuesTheFieldsStayEmpty) {
  testsupport::SysRoot root;
  root.WriteFile("/proc/meminfo", "MemTotal:        2097152 kB\n");
  const std::string info = util::BuildMachineInfo();
  // Seven empty fields, six firmware values and the processor name, each still leave their "--",
  // so later fields keep their position. 2097152 kB is exactly 2048 MB.
  EXPECT_TRUE(std::regex_match(info, std::regex("(--){7}2048MB--\\d+x\\d+"))) << info;
}

}  // namespace
