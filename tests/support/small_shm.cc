#include "tests/support/small_shm.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "tests/support/other_user.h"

namespace testsupport {

int RunWithSmallSharedMemory(size_t bytes, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child != 0)
    return ChildExitCode(child);
  // The mount stays in the child's own namespace: the machine's /dev/shm is untouched.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0)
    _exit(kCannotMountSmallShm);
  _exit(work());
}

}  // namespace testsupport
