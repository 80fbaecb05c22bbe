// pagehost's start-up table, its configuration keys and its own services, on real files.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/common/utf8.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "include/cef_command_line.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/process_type.h"
#include "tests/support/file_open_counter.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks process typing, config reading, logging and system measurements against state that the
// tests set up themselves: temporary folders, environment variables and mapped memory. The config
// tests share a fixture whose Load writes config.json into a private program folder and then
// reloads it, so getters must be called after Load. The logging test goes through the same fixture
// because the log's place depends on the loaded config. Figures that depend on the machine are
// checked by bounds, the rest by exact values.
TEST(ProcessTypeTest, TypeSwitchPicksNumberAndName) {
  // A missing switch gives 0, while an empty or unknown value gives 3. Both are named "other", as
  // is 4, so the number has to be checked apart from the name.
  struct Case {
    const char* argument;  // nullptr: no "type" switch
    int number;
    const char* name;
  } cases[] = {
      {nullptr, 0, "other"},
      {"--type=renderer", 1, "renderer"},
      {"--type=crashpad-handler", 4, "other"},
      {"--type=gpu-process", 5, "gpu"},
      {"--type=ppapi", 6, "flash"},
      {"--type=utility", 3, "other"},
      {"--type=Renderer", 3, "other"},  // exact comparison
      {"--type=", 3, "other"},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    const char* argv[] = {"pagehost", c.argument};
    // With no argument the count is 1, which keeps the null second slot from being read as a
    // string.
    command_line->InitFromArgv(c.argument ? 2 : 1, argv);
    const int number = pagehost::GetProcessType(command_line);
    EXPECT_EQ(number, c.number) << (c.argument ? c.argument : "(none)");
    EXPECT_EQ(pagehost::ProcessTypeName(number), c.name) << number;
  }
}

class ConfigKeysTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the folder exists before the variable
  // names it. Being declared last, env_ is destroyed before the folders.
  ConfigKeysTest() { env_.Set("PLAT_PROGRAM_DIR", program_.path()); }
  void Load(const std::string& text) {
    program_.WriteFile("config.json", text);
    util::LoadConfig(true);
  }
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

TEST_F(ConfigKeysTest, KeysReadAsTheirTypesSay) {
  Load(R"({"version":"3.1","disableGpu":true,"debug":true,"dby":"x",})");
  EXPECT_EQ(util::GetConfigVersion(), "3.1");  // the trailing comma is allowed
  EXPECT_FALSE(util::IsDisableGpu());          // a bool, not the text "true"
  EXPECT_TRUE(util::IsDebug());
  EXPECT_EQ(util::GetConfigSpeaker(), "default");
  // This file leaves out "debug" and "dby", which the first one set, so the checks below also show
  // that no value survives from the earlier load.
  Load(R"({"disableGpu":"true","speaker":"usb"})");
  EXPECT_TRUE(util::IsDisableGpu());
  EXPECT_EQ(util::GetConfigSpeaker(), "usb");
  EXPECT_FALSE(util::IsDebug());
  EXPECT_EQ(util::GetConfigDby(), "");  // absent after a load
}

TEST_F(ConfigKeysTest, GestureTimeFromTheFileElseTheCloud) {
  Load(R"({"gestureDetectTime":120})");
  EXPECT_EQ(GetGestureDetectTime(), 120);
  // An empty object still parses, so this covers a missing key; the next test covers a file that
  // does not parse.
  Load(R"({})");
  EXPECT_EQ(GetGestureDetectTime(), 300);  // the cloud's value when it has none
}

// Asked for every local camera frame: an unreadable config.json is read at most once a
// second, and the answer is the cloud's.
TEST_F(ConfigKeysTest, GestureTimeReadsAnUnreadableFileAtMostOnceASecond) {
  // The text stops after the colon: the file exists and can be opened, but it is not valid JSON.
  Load(R"({"gestureDetectTime":)");
  const testsupport::OpensWhileAsking asked = testsupport::CountOpens(
      program_.Path("config.json"), 200, [] { ASSERT_EQ(GetGestureDetectTime(), 300); });
  // A negative count would pass the upper bound below, so it is ruled out first.
  ASSERT_GE(asked.opens, 0);
  // The extra one is the read at the start: within 2 seconds, for example, 3 opens are allowed.
  EXPECT_LE(asked.opens, asked.seconds + 1);
}

TEST_F(ConfigKeysTest, LocalLogGoesToADatedFolderNamedByRoleAndPid) {
  Load(R"({"debug":true,"cache":"Cache"})");
  // Must follow Load, since the "Cache" folder in the path checked below comes from the config.
  ASSERT_TRUE(InitProcessLogging("renderer", false));
  LogString(1, "hello");
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &local);
  std::string sub_folder, file_name;
  // These names are built from a later clock reading than the log's own, so the checks cover their
  // form and not a file of exactly this name.
  ProcessLogNames(local, "renderer", static_cast<long>(::getpid()), &sub_folder, &file_name);
  EXPECT_EQ(sub_folder.size(), 9u);
  EXPECT_EQ(file_name.substr(0, 8), sub_folder.substr(0, 8));
  // Fourteen characters precede the role; with pid 1234 the rest is "_renderer_1234.log".
  EXPECT_EQ(file_name.substr(14), "_renderer_" + std::to_string(::getpid()) + ".log");
  // The folder of the start date holds the file (the date may have turned meanwhile).
  const std::string folder = home_.data_home() + "/Cache/logs/" + sub_folder;
  struct stat info;
  EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
}

TEST(ServicesTest, DirectorySizeCountsFilesAndFollowsNoLinks) {
  testsupport::TempDir dir;
  dir.WriteFile("a.bin", std::string(100, 'a'));
  dir.WriteFile("sub/b.bin", std::string(20, 'b'));
  dir.WriteFile("sub/deeper/c.bin", std::string(3, 'c'));
  // This link leads back to the top folder, so a walk that followed it would count the same files
  // again.
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.Path("sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("a.bin").c_str(), dir.Path("link.bin").c_str()), 0);
  // 100 + 20 + 3 bytes; following link.bin would add another 100.
  EXPECT_EQ(GetDirectorySize(dir.path()), 123);
  EXPECT_EQ(GetDirectorySize(dir.Path("missing")), 0);
}

TEST(ServicesTest, CpuUsageMeasuresFromThePreviousReading) {
  CpuUsageSampler sampler;
  EXPECT_EQ(sampler.Sample(1000, 50), 0);            // the first call only stores
  EXPECT_EQ(sampler.Sample(1000, 60), 0);            // same millisecond: 0, nothing stored
  // 20 ms of CPU over 100 ms since (1000, 50). Had the second call been stored, the result would
  // be 10.
  EXPECT_DOUBLE_EQ(sampler.Sample(1100, 70), 20.0);  // from the first reading
  EXPECT_DOUBLE_EQ(sampler.Sample(1200, 170), 100.0);
  EXPECT_GE(GetCpuUsage(), 0);
}

TEST(ServicesTest, MemoryUsageKeepsThePeak) {
  const ProcessMemoryUsage first = GetMemoryUsage();
  EXPECT_GT(first.working_set_kb, 0u);
  EXPECT_GE(first.peak_kb, first.working_set_kb);
  EXPECT_EQ(first.reserved, 0u);
  // The working set grows by 64 MiB of touched pages, then shrinks when they are unmapped:
  // the peak stays at the grown figure.
  constexpr size_t kBlock = 64u << 20;
  void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  // Anonymous pages take no physical memory until they are written, so without this the working
  // set would not grow.
  std::memset(block, 1, kBlock);
  const ProcessMemoryUsage grown = GetMemoryUsage();
  ASSERT_EQ(::munmap(block, kBlock), 0);
  const ProcessMemoryUsage shrunk = GetMemoryUsage();
  // Half the block, 32 MiB in KiB, leaves room for other memory changes. Without a real drop the
  // last check would prove nothing about the peak.
  ASSERT_LE(shrunk.working_set_kb + (32u << 10), grown.working_set_kb)
      << "the working set did not shrink";
  EXPECT_GE(grown.peak_kb, grown.working_set_kb);
  EXPECT_GE(shrunk.peak_kb, grown.working_set_kb);
}

TEST(ServicesTest, DatabaseFolderIsCreatedPrivate) {
  testsupport::TempHome home;
  const std::wstring dir = GetDatabaseDir();
  const std::string narrow = plat::WideToUtf8(dir);
  EXPECT_EQ(narrow, util::GetCacheDirA() + "/database/");
  EXPECT_EQ(narrow.rfind(home.data_home(), 0), 0u);
  struct stat info;
  // The home is fresh, so the folder can only be there because GetDatabaseDir made it.
  ASSERT_EQ(::stat(narrow.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ServicesTest, SystemDiskSizeReadsTheRootAndLeavesOutputsOnFailure) {
  int total = -1, free_mb = -1;
  ASSERT_TRUE(GetSystemDiskSize(&total, &free_mb));
  EXPECT_GT(total, 0);
  EXPECT_GE(free_mb, 0);
  EXPECT_LE(free_mb, total);
  testsupport::ScopedEnv env;
  env.Set("PLAT_SYSROOT", "/nonexistent/root");
  // A value that neither a real reading nor the initial -1 would give, so any write on the failing
  // path shows.
  total = free_mb = -7;
  EXPECT_FALSE(GetSystemDiskSize(&total, &free_mb));
  EXPECT_EQ(total, -7);
  EXPECT_EQ(free_mb, -7);
}

TEST(ServicesTest, TimestampIsEpochMilliseconds) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
  const int64_t stamp = GetTimestampMs();
  EXPECT_GE(stamp, before);
  // time() drops up to 999 ms, and the rest of the 2000 allows for a second turning between the
  // calls.
  EXPECT_LT(stamp, before + 2000);
  // The input is already UTF-8, with a two-byte letter, and must come back unchanged.
  EXPECT_EQ(AnsiToUtf8("na\xc3\xafve"), "na\xc3\xafve");
}

}  // namespace
