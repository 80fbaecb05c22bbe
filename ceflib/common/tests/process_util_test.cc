/*
 * Tests starting, finding and ending child processes, the named lock behind util::IsMutexExists(),
 * and the shortcut rename that runs the linkfix tool. Shell scripts stand in for linkfix and leave
 * files that show how they were called. Most of what the code under test decides is visible only
 * as debug output, so the fixture collects those lines through a hook and tests look them up with
 * Saw(). DeleteOldShortcutNow() does the rename on the calling thread, while DeleteOldShortcut()
 * returns early and has to be waited for.
 */
#include "ceflib/common/util/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/os/debug_output.h"
#include "base/os/named_lock.h"
#include "base/os/process.h"
#include "ceflib/common/config.h"
#include "ceflib/common/tests/report_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using reporters_test::WaitUntil;

// A temporary HOME and program folder (config.json with debug on, so every util::SC also
// reaches the captured debugger output).
class ProcessUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteConfig("");
    env_.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
    // WriteConfig() has already loaded once, but before the variable was set; this second load is
    // the one that reads the temporary program folder.
    util::LoadConfig(true);
    plat::SetDebugOutputHook([this](const std::string& text) {
      // Lines can arrive from a background thread, as in the DeleteOldShortcut() test, so debug_
      // is only touched under the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      debug_.push_back(text);
    });
  }
  // The hook captures this, so it must be gone before the fixture is destroyed.
  void TearDown() override { plat::SetDebugOutputHook(nullptr); }

  void WriteConfig(const std::string& title) {
    home_.dir().WriteFile("prog/config.json", "{\"debug\":true,\"title\":\"" + title + "\"}");
    util::LoadConfig(true);
  }
  // A linkfix stand-in that records its arguments, one a line, then sleeps.
  void WriteLinkfix(int sleep_seconds) {
    // The arguments are written before the sleep, so argv.txt can be read while the script is
    // still running.
    std::string path = home_.dir().WriteFile(
        "prog/linkfix", "#!/bin/sh\nexec >/dev/null 2>&1\nprintf '%s\\n' \"$@\" > \"" +
                            home_.dir().Path("argv.txt") + "\"\nsleep " +
                            std::to_string(sleep_seconds) + "\n");
    // A newly written file is not executable, and without this the start would fail.
    chmod(path.c_str(), 0755);
  }
  // Returns a copy, so callers can loop over it without holding the lock.
  std::vector<std::string> Debug() {
    std::lock_guard<std::mutex> lock(mutex_);
    return debug_;
  }
  // Compares whole lines, so a longer message that merely contains the text does not count.
  bool Saw(const std::string& line) {
    for (const auto& d : Debug()) {
      if (d == line)
        return true;
    }
    return false;
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::mutex mutex_;
  std::vector<std::string> debug_;
};

TEST_F(ProcessUtilTest, StartsFindsEndsAndReaps) {
  util::ProcessHandle sleeper = util::StartProcess("/bin/sleep", "30");
  ASSERT_TRUE(sleeper);
  // Copied now because EndProcess() empties the handle, and the pid is needed afterwards for the
  // waitpid check.
  const pid_t pid = sleeper->pid();
  EXPECT_TRUE(util::IsProcessExists(sleeper));
  util::EndProcess(sleeper);
  EXPECT_FALSE(sleeper);
  EXPECT_FALSE(util::IsProcessExists(sleeper));
  // Reaped: no zombie is left behind under that pid.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);

  util::ProcessHandle quick = util::StartProcess("/bin/true", "");
  ASSERT_TRUE(quick);
  // The child exits by itself, and IsProcessExists() must notice that without EndProcess() being
  // called.
  EXPECT_TRUE(WaitUntil([&] { return !util::IsProcessExists(quick); }, 5000));
  util::EndProcess(quick);  // already gone: nothing to report
  EXPECT_FALSE(Saw("EndProcess fail"));
}

TEST_F(ProcessUtilTest, StartFailuresAndEmptyHandles) {
  EXPECT_FALSE(util::StartProcess("", "x"));
  // An empty path is refused silently, whereas a missing program is reported with its errno, 2 for
  // ENOENT.
  EXPECT_TRUE(Debug().empty());
  EXPECT_FALSE(util::StartProcess("/no/such/program", ""));
  EXPECT_TRUE(Saw("StartProcess errorCode:2"));
  util::ProcessHandle none;
  EXPECT_FALSE(util::IsProcessExists(none));
  util::EndProcess(none);
  EXPECT_FALSE(util::RunElevated(L"", L"x"));
}

TEST_F(ProcessUtilTest, ParametersAreSplitIntoArguments) {
  WriteLinkfix(0);
  // Unescaped, the text is a "b c" d\"e: the quotes keep b c together and the escaped quote stays
  // as a character, giving three arguments.
  util::ProcessHandle p = util::StartProcess(home_.dir().Path("prog/linkfix"), "a \"b c\" d\\\"e");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Wait(5000));
  EXPECT_EQ(testsupport::ReadFile(home_.dir().Path("argv.txt")), "a\nb c\nd\"e\n");
}

TEST_F(ProcessUtilTest, MutexExistsOnlyWhileItsHolderLives) {
  const std::string name = "Global\\tutorly_test_mutex";
  EXPECT_FALSE(util::IsMutexExists(name));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = plat::NamedLock::Acquire(name);
    // The byte tells the parent whether the lock was taken. The parent blocks in read() until
    // then, so its checks cannot run too early.
    char c = held ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_TRUE(util::IsMutexExists(name));
  EXPECT_FALSE(plat::NamedLock::Acquire(name));  // held by the other process
  // SIGKILL gives the child no chance to release anything, so the lock has to end with the
  // process. The waitpid that follows makes sure it is gone before the next check.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(util::IsMutexExists(name));
  auto mine = plat::NamedLock::Acquire(name);
  EXPECT_TRUE(mine);
  EXPECT_EQ(plat::NamedLockPath("Local\\a/b\\c"),
            home_.runtime_dir() + "/Tutorly_Vararor/a_b_c.lock");
  close(ready[0]);
  close(ready[1]);
}

TEST_F(ProcessUtilTest, ShortcutRenameStartsLinkfixWithBothNames) {
  WriteConfig("Tutorly 新版");
  WriteLinkfix(0);
  home_.dir().WriteFile("Desktop/Tutorly学习端.desktop", "[Desktop Entry]\n");
  DeleteOldShortcutNow();
  // The title contains a space and the parameter text is not quoted, so the tool receives two
  // arguments, one on each line.
  EXPECT_EQ(testsupport::ReadFile(home_.dir().Path("argv.txt")),
            "--old_shortcut=Tutorly学习端--new_shortcut=Tutorly\n新版\n");
  EXPECT_TRUE(Saw("DeleteOldShortcut begin"));
  EXPECT_TRUE(Saw("DeleteOldShortcut --old_shortcut=Tutorly学习端--new_shortcut=Tutorly 新版"));
  EXPECT_TRUE(Saw("DeleteOldShortcut end"));
}

TEST_F(ProcessUtilTest, ShortcutRenameStartsNothingWithoutShortcutToolOrSafeName) {
  struct Case {
    bool shortcut;
    bool tool;
    std::string title;
    std::string expected;
  };
  // A missing tool gives the same message as a missing shortcut. A title containing a slash is
  // refused as a shortcut name even when both are present.
  const Case cases[] = {
      {false, true, "New", "DeleteOldShortcut old shortcut not exist"},
      {true, false, "New", "DeleteOldShortcut old shortcut not exist"},
      {true, true, "../../etc/passwd", "DeleteOldShortcut invalid shortcut name"},
      {true, true, "a/b", "DeleteOldShortcut invalid shortcut name"},
  };
  for (const Case& c : cases) {
    // Each case gets its own home and program folder, so a shortcut or tool from an earlier row
    // cannot affect a later one.
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    env.Set("PLAT_PROGRAM_DIR", home.dir().Path("prog"));
    home.dir().WriteFile("prog/config.json", "{\"debug\":true,\"title\":\"" + c.title + "\"}");
    util::LoadConfig(true);
    if (c.tool) {
      std::string path = home.dir().WriteFile(
          "prog/linkfix", "#!/bin/sh\ntouch \"" + home.dir().Path("ran") + "\"\n");
      chmod(path.c_str(), 0755);
    }
    if (c.shortcut)
      home.dir().WriteFile("Desktop/Tutorly学习端.desktop", "");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The first two rows expect the same message, so a line left from one would satisfy the
      // next.
      debug_.clear();
    }
    DeleteOldShortcutNow();
    EXPECT_TRUE(Saw(c.expected)) << c.title;
    EXPECT_FALSE(Saw("DeleteOldShortcut end")) << c.title;
    EXPECT_TRUE(testsupport::ReadFile(home.dir().Path("ran")).empty()) << c.title;
  }
}

TEST_F(ProcessUtilTest, ASlowLinkfixIsGivenUpAfterThreeSecondsOffTheCallersThread) {
  WriteConfig("New");
  // Ten seconds is well past the 3 s wait, so the tool is still running when it is given up.
  WriteLinkfix(10);
  home_.dir().WriteFile("Desktop/Tutorly学习端.desktop", "");
  auto start = std::chrono::steady_clock::now();
  DeleteOldShortcut();
  // The caller is not held for the 3 s wait (bounds leave room for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_TRUE(WaitUntil([&] { return Saw("DeleteOldShortcut end"); }, 9000));
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the wait really took place; the upper one, below the script's ten
  // seconds, shows that it did not last until the script ended.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::milliseconds(8000));
}

}  // namespace
