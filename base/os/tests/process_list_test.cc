/*
 * Checks the process helpers against the running system: the test's own arguments and parent, then
 * a forked child that is renamed, found, killed and reaped in that order, and last a table of
 * texts that do or do not count as a pid.
 */
#include "base/os/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/poll.h"

namespace {

TEST(OwnArgumentsTest, AreTheArgumentsThisProgramWasStartedWith) {
  const std::vector<std::string> arguments = plat::OwnArguments();
  EXPECT_EQ(arguments, ::testing::internal::GetArgvs());
  ASSERT_FALSE(arguments.empty());
  std::string joined;
  for (const std::string& argument : arguments)
    joined += (joined.empty() ? "" : " ") + argument;
  EXPECT_EQ(joined, plat::ReadProcessCommandLine(getpid()));
}

TEST(ParentProcessTest, IsTheParentOfAProcessThatRuns) {
  EXPECT_EQ(plat::ParentProcess(getpid()), getppid());
  // A child whose name holds a blank and a parenthesis, as a program's may.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Twelve characters fit the fifteen that the kernel keeps. /proc/<pid>/stat puts the name in
    // parentheses, so a reader that stops at the first ")" would take the wrong field for the
    // parent.
    prctl(PR_SET_NAME, "odd) name (x", 0, 0, 0);
    pause();
    _exit(0);
  }
  // fork() returns before the child has renamed itself, so the lookup waits until the new name
  // shows.
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        return plat::ReadProcFile("/proc/" + std::to_string(child) + "/comm") == "odd) name (x\n";
      },
      10000));
  EXPECT_EQ(plat::ParentProcess(child), getpid());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Valid only after waitpid: a killed child that is not yet reaped still has its /proc entry.
  EXPECT_EQ(plat::ParentProcess(child), 0);  // gone
}

TEST(PidFromTextTest, TakesDecimalDigitsAlone) {
  // A refused text and "0" both give 0. 2147483647 is the largest signed 32-bit value; one more is
  // refused.
  const struct {
    const char* text;
    pid_t pid;
  } cases[] = {{"4242", 4242},
               {"1", 1},
               {"0", 0},
               {"", 0},
               {nullptr, 0},
               {"+12", 0},
               {"-12", 0},
               {" 12", 0},
               {"12 ", 0},
               {"12x", 0},
               {"2147483647", 2147483647},
               {"2147483648", 0},
               {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(c.pid, plat::PidFromText(c.text));
  }
}

}  // namespace
