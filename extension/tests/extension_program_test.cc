// The extension program run as a process: what it does before it serves a channel.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/process.h"
#include "tests/support/bin_path.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::BinPath;

// Files under |root| whose name starts with |prefix| and ends with |suffix|.
std::vector<std::string> FindFiles(const std::string& root,
                                   const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(it->path().string());
  }
  return found;
}

class ExtensionProgramTest : public testing::Test {
 protected:
  ExtensionProgramTest() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    env_.Unset("CHROME_CRASHPAD_PIPE_NAME");
    program_.WriteFile("config.json", "{}");
  }
  // Runs the program and returns its exit status (-1: it did not end in time).
  int Run(const std::vector<std::string>& args) {
    int error = 0;
    auto process = plat::Process::Spawn(BinPath("extension"), args, &error);
    EXPECT_TRUE(process) << error;
    if (!process)
      return -1;
    if (!process->Wait(20000)) {
      process->Kill();
      return -1;
    }
    return process->status();
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

TEST_F(ExtensionProgramTest, EndsWithZeroWhenItCannotServe) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* pipe;  // null: the variable is not set
  } cases[] = {
      {"no options", {}, "/tmp/crash"},
      {"option outside the table", {"--ipcname=abc", "--foo=1"}, "/tmp/crash"},
      {"no crash handler pipe", {"--ipcname=abc"}, nullptr},
      {"queues that do not exist", {"--ipcname=tutorlynosuchqueue"}, "/tmp/crash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.pipe)
      env_.Set("CHROME_CRASHPAD_PIPE_NAME", c.pipe);
    else
      env_.Unset("CHROME_CRASHPAD_PIPE_NAME");
    EXPECT_EQ(Run(c.args), 0);
  }
  // It only reads the cloud settings cache; it never writes one.
  EXPECT_TRUE(FindFiles(home_.home(), "cloud_settings", ".json").empty());
}

TEST_F(ExtensionProgramTest, LogFileFollowsTypeAndSwitches) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* config;
    const char* cloud;  // null: no cache file
    const char* prefix;
    bool written;
  } cases[] = {
      {"default type", {"--ipcname=abc"}, "{}", nullptr, "extension_", true},
      {"own type", {"--type=x", "--ipcname=abc"}, "{}", nullptr, "x_", true},
      {"cloud switch off",
       {"--type=off", "--ipcname=abc"},
       "{}",
       "{\"data\":{\"settings\":{\"local_log_config\":{\"enable\":0}}}}",
       "off_",
       false},
      {"debug wins over the cloud",
       {"--type=dbg", "--ipcname=abc"},
       "{\"debug\":true}",
       "{\"data\":{\"settings\":{\"local_log_config\":{\"enable\":0}}}}",
       "dbg_",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    program_.WriteFile("config.json", c.config);
    for (const std::string& old : FindFiles(home_.home(), "cloud_settings", ".json"))
      std::filesystem::remove(old);
    if (c.cloud) {
      // The cache folder is the one the program's configuration names (none: the default).
      std::vector<std::string> logs = FindFiles(home_.home(), "extension_", ".log");
      ASSERT_FALSE(logs.empty()) << "run the default case first";
      std::filesystem::path cache =
          std::filesystem::path(logs.front()).parent_path().parent_path().parent_path();
      std::ofstream((cache / "cloud_settings.json").string()) << c.cloud;
    }
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(!FindFiles(home_.home(), c.prefix, ".log").empty(), c.written);
  }
}

}  // namespace
