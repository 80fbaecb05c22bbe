/*
 * Forks a child that stops itself at a chosen system call, so that the caller can kill it there.
 * The child installs a SIGSYS handler, then a seccomp filter that turns the chosen calls into that
 * signal, then runs the work. The handler reports through a pipe, on which the parent waits with a
 * time limit.
 */
#include "tests/support/held_call.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

namespace {

// Write end of the pipe, set only in the child; a global because a signal handler gets no argument
// of its own.
int g_held_pipe = -1;

// Runs in the child at the trapped call: it says so and waits to be killed.
void OnCallTrapped(int) {
  char byte = 1;
  (void)!write(g_held_pipe, &byte, 1);
  // pause returns after any handled signal, hence the loop.
  for (;;)
    pause();
}

// Makes the calls of |call| in the calling process raise SIGSYS instead of running.
bool TrapCalls(HeldCall call) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Jump counts are instructions to skip: on the expected architecture the first jump passes over
  // the ALLOW. Call numbers differ between architectures, so calls of another one are let through.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (call == HeldCall::kRename) {
    // A match skips to the TRAP appended last: 3, 2 or 1 instructions ahead. Where rename does not
    // exist, a second renameat test fills its place and keeps these counts right.
    filter.insert(filter.end(), {
#ifdef __NR_rename
                                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
#else
                                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
#endif
                                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
                                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
                                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                });
  } else {
    // The low half of openat's flags argument (little-endian).
    constexpr uint32_t kFlags = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    filter.insert(filter.end(), {
                                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
                                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
                                    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_EXCL, 1, 0),
                                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                });
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

pid_t StartChildHeldAt(HeldCall call, const std::function<void()>& work, int wait_ms) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_held_pipe = fds[1];
    struct sigaction action = {};
    action.sa_handler = OnCallTrapped;
    // Must precede the filter, since an unhandled SIGSYS would end the child at the call.
    sigaction(SIGSYS, &action, nullptr);
    if (!TrapCalls(call))
      _exit(2);
    work();
    _exit(3);  // the work ended without the call: the trap did not hold
  }
  // With the parent's write end closed, a child that exits early closes the last one; poll then
  // wakes at once and read answers 0, without waiting out wait_ms.
  close(fds[1]);
  char byte = 0;
  pollfd ready = {fds[0], POLLIN, 0};
  bool held = pid > 0 && poll(&ready, 1, wait_ms) == 1 && read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  if (pid > 0 && !held) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace testsupport
