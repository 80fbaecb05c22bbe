/*
 * Checks which device id the extension reports and how it tells whether a process is alive. The
 * fixture builds a temporary home, system root and program directory, and each identity case
 * rewrites the configuration and drops the cached ids before asking again. The process test
 * follows one real child through a ParentWatch, before and after it is killed.
 */
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "base/os/process.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "extension/device_identity.h"
#include "extension/parent_watch.h"
#include "extension/process_check.h"
#include "tests/support/temp_dir.h"

namespace {

const char kGuid[] = "00430301-bbc3-59a3-a98f-698690c2f7e7";  // of the machine id below

class ExtensionIdentityTest : public ::testing::Test {
 protected:
  ExtensionIdentityTest() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    root_.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  }
  ~ExtensionIdentityTest() override { util::ResetIdentityCachesForTesting(); }
  // The configuration is loaded before GetCacheDirA() is asked, because the cache folder can
  // depend on it. The resets come last, so the next id lookup sees the new files and not the
  // previous case's answer.
  void Configure(const std::string& config, const std::string& device_config) {
    program_.WriteFile("config.json", config);
    util::LoadConfig(true);
    if (!device_config.empty())
      util::WriteFile(util::GetCacheDirA() + "/device_config.json", device_config);
    util::ResetDeviceConfigForTesting();
    util::ResetIdentityCachesForTesting();
  }

  // Members are destroyed in reverse order, so env_ goes before program_, the directory whose path
  // it was given.
  testsupport::TempHome home_;
  testsupport::SysRoot root_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

TEST_F(ExtensionIdentityTest, RegisteredIdThenConfiguredIdThenMachineGuid) {
  struct Case {
    const char* config;
    const char* device_config;
    std::string report_id, web_id;
  };
  // The two ids differ only when a registered id exists: 7001 goes to the report id, while the web
  // id stays configured-42. A device_id of 0 counts as not registered and falls through to the
  // machine guid.
  const Case cases[] = {
      {R"({"deviceid":"configured-42"})", R"({"device_id":7001})", "7001", "configured-42"},
      {R"({"deviceid":"configured-42"})", "", "configured-42", "configured-42"},
      {"{}", R"({"device_id":0})", kGuid, kGuid},
      {"{}", "", kGuid, kGuid},
  };
  for (const Case& c : cases) {
    Configure(c.config, c.device_config);
    EXPECT_EQ(GetReportDeviceId(), c.report_id) << c.config << " " << c.device_config;
    EXPECT_EQ(GetDeviceId(), c.web_id) << c.config << " " << c.device_config;
    // Without this, a following case with an empty device_config would still find the old
    // registration, since Configure writes the file only for non-empty text.
    std::remove((util::GetCacheDirA() + "/device_config.json").c_str());
  }
}

TEST(ProcessCheckTest, RunningProcessesAndTheParentWatch) {
  EXPECT_TRUE(util::IsProcessRunning(getpid()));
  EXPECT_TRUE(util::IsProcessRunning(0));
  int error = 0;
  auto child = plat::Process::Spawn("/bin/sleep", {"30"}, &error);
  ASSERT_TRUE(child);
  ParentWatch watch(child->pid());
  EXPECT_TRUE(watch.IsRunning());
  ASSERT_TRUE(child->Kill());
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_FALSE(util::IsProcessRunning(child->pid()));
  // No parent to watch: always running. A parent gone before the watch opens: gone.
  EXPECT_TRUE(ParentWatch(0).IsRunning());
  EXPECT_FALSE(ParentWatch(child->pid()).IsRunning());
}

}  // namespace
