/*
 * Forks a child that gives up root, runs a function there and passes its result back as the exit
 * status.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool CanActAsOtherUser() {
  return geteuid() == 0;
}

pid_t StartAsOtherUser(const std::function<int()>& work, uid_t user) {
  const pid_t child = fork();
  if (child != 0)
    return child;
  // The uid goes last: without root, setgroups and setgid would be refused.
  if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
    _exit(kCannotActAsOtherUser);
  // _exit skips the atexit handlers and unflushed stdio inherited from the parent.
  _exit(work());
}

int ChildExitCode(pid_t child) {
  if (child < 0)
    return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

int RunAsOtherUser(const std::function<int()>& work, uid_t user) {
  return ChildExitCode(StartAsOtherUser(work, user));
}

}  // namespace testsupport
