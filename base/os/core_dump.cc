#include "base/os/core_dump.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "base/os/process.h"

namespace plat {

bool WriteCoreDump(pid_t pid, const std::string& path, int timeout_ms) {
  if (pid <= 0 || path.empty())
    return false;
  // gcore names its output "<prefix>.<pid>"; a prefix beside the target keeps the rename on
  // one file system.
  const std::string prefix = path + ".part" + std::to_string(getpid());
  const std::string written = prefix + "." + std::to_string(pid);
  // The core holds the whole memory of the process (cookies, tokens, page contents). gdb
  // writes into an existing file as it finds it, so the file is made first, readable by
  // this user only; left to gdb it would get the umask's mode (0644 as a rule).
  unlink(written.c_str());
  const int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  close(fd);
  SpawnOptions options;
  options.search_path = true;
  int error = 0;
  std::shared_ptr<Process> gcore =
      Process::Spawn("gcore", {"-o", prefix, std::to_string(pid)}, options, &error);
  if (!gcore) {
    unlink(written.c_str());
    return false;
  }
  if (!gcore->Wait(timeout_ms)) {
    gcore->Kill();
    unlink(written.c_str());
    return false;
  }
  // The file made above exists either way: only one gdb filled counts as a dump.
  const int status = gcore->status();
  struct stat st;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(written.c_str(), &st) != 0 ||
      st.st_size == 0) {
    unlink(written.c_str());
    return false;
  }
  if (chmod(written.c_str(), 0600) != 0 || rename(written.c_str(), path.c_str()) != 0) {
    unlink(written.c_str());
    return false;
  }
  return true;
}

}  // namespace plat
