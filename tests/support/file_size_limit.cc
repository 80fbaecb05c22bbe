/*
 * Lowers the process's file size limit with SIGXFSZ ignored, aborts if that setup fails, and
 * restores both on destruction.
 */
#include "tests/support/file_size_limit.h"

#include <sys/stat.h>

#include <cstdlib>

namespace testsupport {

ScopedFileSizeLimit::ScopedFileSizeLimit(off_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &old_action_) != 0 || getrlimit(RLIMIT_FSIZE, &old_limit_) != 0)
    std::abort();
  struct rlimit limit = old_limit_;
  // Only the soft limit changes; the hard limit stays, so an unprivileged process can raise it
  // back.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
    std::abort();
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  sigaction(SIGXFSZ, &old_action_, nullptr);
}

off_t ScopedFileSizeLimit::Above(const std::string& path, off_t room) {
  struct stat st;
  return (stat(path.c_str(), &st) == 0 ? st.st_size : 0) + room;
}

}  // namespace testsupport
