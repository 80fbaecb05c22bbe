// A full disk for tests without privileges: while a ScopedFileSizeLimit lives, this process
// cannot make a regular file longer than the limit. A write that would pass it stores what
// fits and the next one fails with EFBIG (SIGXFSZ is ignored meanwhile), as a write on a
// full disk stores what fits and then fails with ENOSPC. Process-wide: only for tests whose
// other threads write no files meanwhile.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>

namespace testsupport {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(off_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // A limit `room` bytes above the current size of the file at `path` (0 when missing).
  static off_t Above(const std::string& path, off_t room);

 private:
  struct rlimit old_limit_ {};
  struct sigaction old_action_ {};
};

}  // namespace testsupport
