#include "extension/startup/parent_loss_guard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/os/process.h"
#include "extension/parent_watch.h"

namespace {

// Runs |body| in a forked child and answers its exit status, or -1 if it has not ended
// within |limit| (the child is then killed).
int StatusOfChild(const std::function<void()>& body, std::chrono::seconds limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process whose normal end is stuck (here: sleeping for ever) ends once its parent has
// been gone for the grace period.
TEST(ParentLossGuardTest, EndsAStuckProcessOnceItsParentIsGone) {
  int error = 0;
  auto parent = plat::Process::Spawn("/bin/sleep", {"60"}, &error);
  ASSERT_TRUE(parent);
  const pid_t parent_pid = parent->pid();
  ASSERT_TRUE(parent->Kill());
  const int status = StatusOfChild(
      [parent_pid] {
        ParentLossGuard guard(std::make_shared<ParentWatch>(parent_pid),
                              std::chrono::milliseconds(100), 7);
        for (;;)
          pause();
      },
      std::chrono::seconds(60));
  EXPECT_EQ(status, 7);
}

// While the parent runs, or once the guard is gone, the process ends its own way.
TEST(ParentLossGuardTest, LeavesTheNormalEndAlone) {
  int error = 0;
  auto parent = plat::Process::Spawn("/bin/sleep", {"60"}, &error);
  ASSERT_TRUE(parent);
  const pid_t parent_pid = parent->pid();
  const int status = StatusOfChild(
      [parent_pid] {
        {
          ParentLossGuard guard(std::make_shared<ParentWatch>(parent_pid),
                                std::chrono::milliseconds(100), 7);
          std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        _exit(3);
      },
      std::chrono::seconds(60));
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(parent->Kill());
}

}  // namespace
