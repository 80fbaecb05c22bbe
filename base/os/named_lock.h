// Named mutexes between processes: an open-file-description lock on "<name>.lock" in the
// runtime folder, held through a kept descriptor. The kernel drops the lock when the
// holder ends, however it ends, so a crashed holder never leaves the name taken.
#pragma once

#include <memory>
#include <string>

namespace plat {

class NamedLock {
 public:
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock without waiting; null when another holder has it or the runtime
  // folder cannot be used.
  static std::unique_ptr<NamedLock> Acquire(const std::string& name);

 private:
  explicit NamedLock(int fd);
  int fd_;
};

// True while some process (this one included) holds the named lock.
bool NamedLockHeld(const std::string& name);

// The lock file for a name: a "Global\" or "Local\" prefix is dropped and any other "\"
// or "/" becomes "_". Empty when there is no runtime folder.
std::string NamedLockPath(const std::string& name);

}  // namespace plat
