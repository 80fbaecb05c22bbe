#include "base/os/process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(PlatProcessTest, SplitsParameterTextByWindowsRules) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b c", {"a\\\\b", "c"}},  // backslashes without a quote stay
      {"\"a\\\"b\"", {"a\"b"}},       // \" is a literal quote
      {"\"a\\\\\" b", {"a\\", "b"}},  // \\" is one backslash, quote closes
      {"\"\"", {""}},                 // an empty quoted argument
      {"\"a\"\"b\"", {"a\"b"}},       // "" inside quotes
      {"--old_shortcut=x--new_shortcut=y", {"--old_shortcut=x--new_shortcut=y"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::SplitCommandLine(c.text), c.args) << c.text;
}

TEST(PlatProcessTest, StartsWaitsAndReapsAChild) {
  int error = -1;
  auto p = plat::Process::Spawn("/bin/true", {}, &error);
  ASSERT_TRUE(p);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(p->Wait(5000));
  EXPECT_FALSE(p->IsRunning());
  ASSERT_TRUE(WIFEXITED(p->status()));
  EXPECT_EQ(WEXITSTATUS(p->status()), 0);
  // Reaped: the pid is no longer ours and nothing is signalled.
  EXPECT_TRUE(p->Kill());
}

// A child gets the standard streams and nothing else, whether or not a descriptor was
// opened close-on-exec.
TEST(PlatProcessTest, ChildGetsNoDescriptorBeyondTheStandardStreams) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // deliberately without O_CLOEXEC
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fds[0]) +
                            " || test -e /proc/self/fd/" + std::to_string(fds[1]) +
                            " || test ! -e /proc/self/fd/2";
  auto p = plat::Process::Spawn("/bin/sh", {"-c", probe}, nullptr);
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Wait(5000));
  ASSERT_TRUE(WIFEXITED(p->status()));
  EXPECT_EQ(WEXITSTATUS(p->status()), 1) << "the child held the pipe or lost stderr";
}

TEST(PlatProcessTest, KillsARunningChild) {
  auto p = plat::Process::Spawn("/bin/sleep", {"30"}, nullptr);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->IsRunning());
  EXPECT_FALSE(p->Wait(50));
  EXPECT_TRUE(p->Kill());
  EXPECT_FALSE(p->IsRunning());
  ASSERT_TRUE(WIFSIGNALED(p->status()));
  EXPECT_EQ(WTERMSIG(p->status()), SIGKILL);
}

TEST(PlatProcessTest, MissingProgramGivesEnoent) {
  int error = 0;
  EXPECT_FALSE(plat::Process::Spawn("/nonexistent/program", {}, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(plat::Process::Spawn("", {}, &error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
