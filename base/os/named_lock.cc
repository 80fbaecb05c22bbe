/*
 * Turns a name into a lock file path, then either takes a write lock on that file or asks the
 * kernel whether one is in the way. Acquire and NamedLockHeld share the path and the lock
 * description, so both look at the same file and range. The descriptor carries the lock: it passes
 * to the NamedLock, and closing it releases the name.
 */
#include "base/os/named_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/os/known_folder.h"

namespace plat {

namespace {

flock WholeFileWriteLock() {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 means up to the end of the file however large, so an empty lock file is covered too.
  lock.l_len = 0;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

}  // namespace

std::string NamedLockPath(const std::string& name) {
  const std::string runtime = knownFolder(KnownFolder::kRuntime, true);
  if (runtime.empty())
    return std::string();
  std::string file = name;
  for (const char* prefix : {"Global\\", "Local\\"}) {
    const std::string p = prefix;
    if (file.compare(0, p.size(), p) == 0) {
      file.erase(0, p.size());
      // One prefix at most is dropped: "Global\Local\x" ends up as "Local_x".
      break;
    }
  }
  for (char& c : file) {
    if (c == '\\' || c == '/')
      c = '_';
  }
  return runtime + "/" + file + ".lock";
}

NamedLock::NamedLock(int fd) : fd_(fd) {}

NamedLock::~NamedLock() {
  close(fd_);
}

std::unique_ptr<NamedLock> NamedLock::Acquire(const std::string& name) {
  const std::string path = NamedLockPath(name);
  if (path.empty())
    return nullptr;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return nullptr;
  flock lock = WholeFileWriteLock();
  // These locks belong to the open file description, so a second Acquire of the same name fails
  // even within one process.
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

bool NamedLockHeld(const std::string& name) {
  const std::string path = NamedLockPath(name);
  if (path.empty())
    return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  flock lock = WholeFileWriteLock();
  // The query takes nothing: the kernel sets l_type to F_UNLCK when the lock could be had, else
  // describes the lock in the way.
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace plat
