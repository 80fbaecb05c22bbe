/*
 * Has gcore dump a running process under a temporary prefix and renames the result, so the
 * requested path is replaced only after gcore exits with 0 and its output exists.
 */
#include "platform/os/core_dump.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/os/process.h"

namespace plat {

bool WriteCoreDump(pid_t pid, const std::string& path, int timeout_ms) {
  if (pid <= 0 || path.empty())
    return false;
  // gcore names its output "<prefix>.<pid>"; a prefix beside the target keeps the rename on
  // one file system.
  const std::string prefix = path + ".part" + std::to_string(getpid());
  // With path "/d/core", own pid 7 and target pid 42, gcore writes "/d/core.part7.42".
  const std::string written = prefix + "." + std::to_string(pid);
  SpawnOptions options;
  options.search_path = true;
  int error = 0;
  std::shared_ptr<Process> gcore =
      Process::Spawn("gcore", {"-o", prefix, std::to_string(pid)}, options, &error);
  if (!gcore)
    return false;
  // gcore may be halfway through its output here, so the partial file goes too.
  if (!gcore->Wait(timeout_ms)) {
    gcore->Kill();
    unlink(written.c_str());
    return false;
  }
  const int status = gcore->status();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || access(written.c_str(), F_OK) != 0) {
    unlink(written.c_str());
    return false;
  }
  if (rename(written.c_str(), path.c_str()) != 0) {
    unlink(written.c_str());
    return false;
  }
  return true;
}

}  // namespace plat
