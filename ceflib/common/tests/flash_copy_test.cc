/*
 * Checks the copy of the shipped "sys" settings into the Flash data folder below the cache. A run
 * clears the old "Pepper Data", builds the deep settings path again and copies "sys" into it.
 * Results are read from the disk and from captured debug output, where silence means that no
 * failure was reported.
 */
#include "ceflib/common/util/flash_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/tests/report_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kSettings[] =
    "/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects/NTL6SET6/macromedia.com/"
    "support/flashplayer/";

class FlashCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.dir().WriteFile("prog/config.json", "{\"debug\":true,\"cache\":\"cachedir\"}");
    env_.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
    util::LoadConfig(true);
    // The hook holds a pointer to this fixture, so TearDown has to remove it before debug_ is
    // destroyed.
    plat::SetDebugOutputHook([this](const std::string& text) { debug_.push_back(text); });
    cache_ = home_.data_home() + "/cachedir";
  }
  void TearDown() override { plat::SetDebugOutputHook(nullptr); }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::vector<std::string> debug_;
  std::string cache_;
};

TEST_F(FlashCopyTest, ResetsTheDataFolderAndCopiesTheSettings) {
  home_.dir().WriteFile("prog/sys/settings.sol", "S");
  home_.dir().WriteFile("prog/sys/inner/x.sol", "X");
  // This is the folder cache_ names, spelled from the home directory.
  home_.dir().WriteFile(".local/share/cachedir/Pepper Data/old/stale.txt", "old");
  util::CopyFlashPlugin();
  EXPECT_FALSE(fs::exists(cache_ + "/Pepper Data/old"));
  EXPECT_EQ(testsupport::ReadFile(cache_ + kSettings + "sys/settings.sol"), "S");
  EXPECT_EQ(testsupport::ReadFile(cache_ + kSettings + "sys/inner/x.sol"), "X");
  EXPECT_TRUE(debug_.empty());
}

TEST_F(FlashCopyTest, WithoutShippedSettingsOnlyTheFolderIsMade) {
  // A plain file has the name of the needed folder, so it must be removed before the path can be
  // made.
  home_.dir().WriteFile(".local/share/cachedir/Pepper Data", "a file in the way");
  util::CopyFlashPlugin();
  EXPECT_TRUE(fs::is_directory(cache_ + kSettings));
  EXPECT_TRUE(debug_.empty());  // nothing reported
}

TEST_F(FlashCopyTest, AFailedCopyIsReported) {
  home_.dir().WriteFile("prog/sys/a.sol", "A");
  // A file where the cache folder should be: no folder below it can be made (ENOTDIR).
  home_.dir().WriteFile(".local/share/cachedir", "in the way");
  util::CopyFlashPlugin();
  ASSERT_EQ(debug_.size(), 1u);
  // The number is the errno value of the failed copy; ENOTDIR is 20 on Linux.
  EXPECT_EQ(debug_[0], "flash_copy_fail 20");
}

TEST_F(FlashCopyTest, TheThreadedCopyReturnsAtOnceAndCompletes) {
  home_.dir().WriteFile("prog/sys/settings.sol", "S");
  util::CopyFlashPluginOnThread();
  // Polls for the content and not just the file's existence, since the other thread may have
  // created the file without having filled it yet.
  EXPECT_TRUE(reporters_test::WaitUntil(
      [&] { return testsupport::ReadFile(cache_ + kSettings + "sys/settings.sol") == "S"; }, 5000));
}

}  // namespace
