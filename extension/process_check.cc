#include "extension/process_check.h"

#include <errno.h>
#include <signal.h>

namespace util {

bool IsProcessRunning(pid_t pid) {
  if (pid == 0)
    return true;
  if (pid < 0)
    return false;
  // EPERM: the process exists but belongs to someone else.
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace util
