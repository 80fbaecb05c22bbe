/*
 * Exercises the logger from the outside: tests write lines through the Log functions and read the
 * files back from the folder that util::GetLogDir() names. The fixture supplies a temporary home
 * and program folder and reloads the config before a test body runs, so log files never carry over
 * between tests. The logger itself is process-wide and outlives a test, so tests that inspect
 * output start with their own InitLogging or InitBrowserProcessLogging call, and the uninitialised
 * state is checked in a child process.
 */
#include "ceflib/common/logging.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  // This constructor throws when dir does not exist, so callers need the folder to be there
  // already. Folders below it are walked but not listed.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      names.push_back(e.path().filename().string());
  }
  return names;
}

class LoggingTest : public ::testing::Test {
 protected:
  LoggingTest() {
    // The variable has to be set before the load, which then finds the temporary program folder
    // rather than the real one.
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    util::LoadConfig(true);
  }
  // Adds no separators: GetLogDir() ends in a slash and day must bring its own, as in
  // LogPath("a/", "first.log").
  std::string LogPath(const std::string& day, const std::string& file) {
    return util::GetLogDir() + day + file;
  }

  // Members are destroyed in reverse order, so env_ goes first, while the folder its variable
  // points to still exists.
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

// Runs in a fresh copy of the test program, where InitLogging has never been called.
TEST_F(LoggingTest, NothingIsWrittenBeforeInitLogging) {
  // The threadsafe style re-executes the binary, whereas a plain fork would inherit any logger an
  // earlier test had made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcome: 0 for no logger and no file, 1 for a logger, 2 for a file,
  // which overrides 1. std::exit does not run the fixture's destructor, so the child removes its
  // temporary folders by hand.
  EXPECT_EXIT(
      {
        LogText(1, "text");
        LogWithLevel(1, "value {} and {}", 1, "two");
        LogString(4, "string");
        FlushLog();
        int code = logging_internal::Logger() ? 1 : 0;
        if (!FilesIn(util::GetLogDir()).empty())
          code = 2;
        std::filesystem::remove_all(home_.home());
        std::filesystem::remove_all(program_.path());
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggingTest, LinesCarryTimeLevelAndMessage) {
  // Seven calls follow and four lines are expected: level 0 is under the threshold, and 5 and -1
  // lie outside the levels that write.
  InitLogging("20260101120000_browser_client_42.log", "20260101/", "info");
  LogText(0, "dropped below info");
  LogText(1, "m");
  LogWithLevel(2, "value {} and {}", 7, "seven");
  LogString(3, "error text");
  LogText(4, "critical text");
  LogText(5, "level five writes nothing");
  LogText(-1, "negative writes nothing");
  // Read without a FlushLog() call, so the lines must reach the file as they are logged.
  std::string text =
      testsupport::ReadFile(LogPath("20260101/", "20260101120000_browser_client_42.log"));
  std::vector<std::string> lines;
  // A trailing newline adds no empty last line. For "a\nb" pos goes 0, 2, 3; on the last round
  // find gives npos, substr clamps the length, and pos becomes the text size.
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  const std::string stamp = R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  std::vector<std::string> expected = {
      stamp + R"(\[info\] m$)",
      stamp + R"(\[warning\] value 7 and seven$)",
      stamp + R"(\[error\] error text$)",
      stamp + R"(\[critical\] critical text$)",
  };
  // Must be fatal, because the loop below indexes expected by the position in lines.
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
}

TEST_F(LoggingTest, LevelNames) {
  // Names match in any letter case. A name outside the known set falls back to debug, and that
  // includes spdlog's own spellings "warning", "err" and "off".
  struct Case {
    const char* name;
    spdlog::level::level_enum level;
  } cases[] = {
      {"trace", spdlog::level::trace},
      {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},
      {"INFO", spdlog::level::info},
      {"Warn", spdlog::level::warn},
      {"error", spdlog::level::err},
      {"critical", spdlog::level::critical},
      {"warning", spdlog::level::debug},
      {"err", spdlog::level::debug},
      {"off", spdlog::level::debug},
      {"", spdlog::level::debug},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogLevelFromName(c.name), c.level) << c.name;

  InitLogging("w.log", "d/", "WARN");
  LogText(1, "info is below warn");
  LogText(2, "warned");
  std::string text = testsupport::ReadFile(LogPath("d/", "w.log"));
  EXPECT_EQ(text.find("info is below warn"), std::string::npos);
  EXPECT_NE(text.find("[warning] warned"), std::string::npos);
}

TEST_F(LoggingTest, BlockedLogFolderKeepsThePreviousLogger) {
  InitLogging("first.log", "a/", "info");
  auto before = logging_internal::Logger();
  ASSERT_TRUE(before);
  // A file where the day folder should be: the sink cannot open its file.
  home_.dir().WriteFile(".local/share/Tutorly_Vararor/logs/blocked", "not a folder");
  InitLogging("second.log", "blocked/", "info");
  // The failed start must leave the very same logger in place, so the next line still lands in
  // a/first.log.
  EXPECT_EQ(logging_internal::Logger(), before);
  LogText(1, "still here");
  EXPECT_NE(testsupport::ReadFile(LogPath("a/", "first.log")).find("still here"),
            std::string::npos);
}

TEST_F(LoggingTest, RotatesAtFiveMegabytesKeepingFiveFiles) {
  InitLogging("big.log", "r/", "info");
  const std::string chunk(4000, 'x');
  // 31 * 1024 * 1024 / 4000 gives 8126 lines, each over 4000 bytes with its prefix. That is more
  // than six files of 5 MiB can hold, so the oldest must have been dropped for six to remain.
  for (int i = 0; i < 31 * 1024 * 1024 / 4000; ++i)
    LogText(1, chunk);
  std::vector<std::string> files = FilesIn(util::GetLogDir() + "r");
  EXPECT_EQ(files.size(), 6u) << "the current file and five rotated ones";
  for (const std::string& f : files) {
    EXPECT_LE(std::filesystem::file_size(util::GetLogDir() + "r/" + f), 5242880u) << f;
  }
}

TEST_F(LoggingTest, BrowserProcessLogNames) {
  std::tm start{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 5 January 2026. The single-digit fields
  // check the zero padding.
  start.tm_year = 2026 - 1900;
  start.tm_mon = 0;
  start.tm_mday = 5;
  start.tm_hour = 7;
  start.tm_min = 8;
  start.tm_sec = 9;
  std::string sub_folder, file_name;
  BrowserLogNames(start, 4242, &sub_folder, &file_name);
  EXPECT_EQ(sub_folder, "20260105/");
  EXPECT_EQ(file_name, "20260105070809_browser_client_4242.log");
}

TEST_F(LoggingTest, BrowserProcessLogsWhenDebugOrCloudSwitchIsOn) {
  // Either the config's debug value or the switch is enough; the last row has no debug key at all.
  struct Case {
    const char* config;
    bool cloud_switch;
    bool logs;
  } cases[] = {
      {R"({"debug":false})", false, false},
      {R"({"debug":true})", false, true},
      {R"({})", true, true},
  };
  for (const Case& c : cases) {
    program_.WriteFile("config.json", c.config);
    util::LoadConfig(true);
    EXPECT_EQ(InitBrowserProcessLogging(c.cloud_switch), c.logs) << c.config;
  }
  LogText(0, "debug is below info");
  LogText(1, "browser line");
  // Each start opens a file named by its second, so the cases may have left two files; the
  // line goes to the one opened last.
  std::string name = "_browser_client_" + std::to_string(::getpid()) + ".log";
  int with_line = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(util::GetLogDir())) {
    std::string file = e.path().filename().string();
    // The 14 leading characters are the date and time, as in 20260105070809. Checking the size
    // first also keeps compare() from throwing on a name shorter than 14.
    if (file.size() == 14 + name.size() && file.compare(14, std::string::npos, name) == 0) {
      std::string text = testsupport::ReadFile(e.path().string());
      if (text.find("[info] browser line") != std::string::npos)
        ++with_line;
      EXPECT_EQ(text.find("debug is below info"), std::string::npos);
    }
  }
  EXPECT_EQ(with_line, 1);
}

}  // namespace
