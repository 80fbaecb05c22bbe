// The queue registry's start-up sweep and the temporary files its records are written
// through: a writer killed between writing a record and renaming it into place leaves its
// temporary file behind, which the sweep removes once the writer is gone, never before.
#include "platform/os/queue_registry.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/known_folder.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename());
  return names;
}

std::vector<std::string> TemporaryNames(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Names(folder)) {
    if (name.find(".tmp-") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

int g_stopped_pipe = -1;

// Runs in the child when it asks for a rename: it says so and waits to be killed, so it is
// a live writer whose record is written but not yet renamed.
void OnRenameTrapped(int) {
  char byte = 1;
  (void)!write(g_stopped_pipe, &byte, 1);
  for (;;)
    pause();
}

// Makes every rename of the calling process raise SIGSYS instead of running.
bool TrapRenames() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_rename
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A child process that records itself as the creator of |name| and is held at the rename.
// Answers its pid once it is held there, or -1.
pid_t StartWriterHeldAtRename(const std::string& name) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_stopped_pipe = fds[1];
    struct sigaction action = {};
    action.sa_handler = OnRenameTrapped;
    sigaction(SIGSYS, &action, nullptr);
    if (!TrapRenames())
      _exit(2);
    plat::RecordQueueCreator(name);
    _exit(3);  // the rename ran: the trap did not hold
  }
  close(fds[1]);
  char byte = 0;
  pollfd ready = {fds[0], POLLIN, 0};
  bool held = pid > 0 && poll(&ready, 1, 30000) == 1 && read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  if (pid > 0 && !held) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(QueueRegistrySweep, RemovesATemporaryRecordOnlyOnceItsKilledWriterIsGone) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  const std::string name = "send_1_held";

  pid_t writer = StartWriterHeldAtRename(name);
  ASSERT_GT(writer, 0);
  std::vector<std::string> temporary = TemporaryNames(folder);
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(temporary[0].rfind(name + ".tmp-", 0), 0u);
  EXPECT_EQ(
      testsupport::ReadFile(folder + "/" + temporary[0]).rfind(std::to_string(writer) + " ", 0),
      0u);

  // The writer still runs and may yet rename its record: the sweep leaves it alone.
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_EQ(TemporaryNames(folder), temporary);

  // Killed before its rename, the writer leaves the file for good; the sweep takes it.
  ASSERT_EQ(kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(TemporaryNames(folder), temporary);
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_TRUE(TemporaryNames(folder).empty());
  EXPECT_TRUE(Names(folder).empty());
}

TEST(QueueRegistrySweep, KeepsOtherFilesAndALiveCreatorsRecord) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  ASSERT_TRUE(plat::RecordQueueCreator("send_2_live"));
  // A temporary record whose line names this (running) process.
  const std::string own = "send_2_own.tmp-Ab12Cd";
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/" + own,
                       testsupport::ReadFile(folder + "/send_2_live"));
  // Names holding ".tmp" that are not the writer's temporary files stay as before.
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/a.tmp", "");
  home.dir().WriteFile(folder.substr(home.home().size() + 1) + "/b.tmp-toolong1", "");

  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  std::vector<std::string> names = Names(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.tmp", "b.tmp-toolong1", "send_2_live", own}));
}

// A writer killed before its line was written leaves an empty file that names no one: it
// goes only once it is old enough that no writer can still be about to rename it.
TEST(QueueRegistrySweep, RemovesAnEmptyTemporaryRecordOnlyWhenOld) {
  testsupport::TempHome home;
  const std::string folder = plat::knownFolder(plat::KnownFolder::kRuntime, true) + "/queues";
  const std::string relative = folder.substr(home.home().size() + 1);
  const std::string empty = home.dir().WriteFile(relative + "/send_3_x.tmp-Zz9yY8", "");
  const std::string partial = home.dir().WriteFile(relative + "/send_3_y.tmp-Qq7wW6", "1 ");

  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_EQ(Names(folder).size(), 2u);

  const time_t old = std::time(nullptr) - 2 * 60 * 60;
  for (const std::string& path : {empty, partial}) {
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_TRUE(Names(folder).empty());
}

}  // namespace
