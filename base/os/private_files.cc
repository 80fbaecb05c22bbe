/*
 * Replaces a file by filling a temporary one and renaming it over the target. WriteFileReplacing
 * does the work in a fixed order (write, mode, flush, close, rename), where the first error skips
 * the later steps except the close and removes the temporary file. CopyFileReplacing only reads
 * its source into memory and hands it on.
 */
#include "base/os/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace plat {

namespace {

constexpr char kTemporaryMark[] = ".tmp-";
constexpr char kTemporaryTemplate[] = "XXXXXX";

bool Fail(int* error, int code) {
  if (error)
    *error = code;
  return false;
}

}  // namespace

bool IsPrivateDirectory(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool WriteFileReplacing(const std::string& path,
                        const std::string& content,
                        std::optional<mode_t> mode,
                        int* error) {
  if (path.empty())
    return Fail(error, ENOENT);
  // Kept in the target's folder because rename cannot cross file systems.
  std::string temp = path + kTemporaryMark + kTemporaryTemplate;
  // Replaces the X characters inside temp itself, so the later rename and unlink use the real
  // name.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return Fail(error, errno);
  if (!mode) {
    // mkostemp made the file 0600; a replaced file keeps its own mode.
    struct stat st;
    // With no file to replace, mode stays unset and the fchmod below is skipped.
    if (stat(path.c_str(), &st) == 0)
      mode = st.st_mode & 0777;
  }
  const char* data = content.data();
  size_t left = content.size();
  int code = 0;
  // write may take only part of the data, so the loop goes on from where it stopped.
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      code = errno;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (code == 0 && mode && fchmod(fd, *mode) != 0)
    code = errno;
  // Flushed before the rename; otherwise a power loss could leave the target's name on a file
  // without its content.
  if (code == 0 && fsync(fd) != 0)
    code = errno;
  // Closed after a failure too, but an earlier error code is kept.
  if (close(fd) != 0 && code == 0)
    code = errno;
  if (code == 0 && rename(temp.c_str(), path.c_str()) != 0)
    code = errno;
  if (code != 0) {
    unlink(temp.c_str());
    return Fail(error, code);
  }
  if (error)
    *error = 0;
  return true;
}

bool CopyFileReplacing(const std::string& source,
                       const std::string& target,
                       mode_t mode,
                       int* error) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0)
    return Fail(error, errno);
  if (!S_ISREG(st.st_mode))
    return Fail(error, EISDIR);
  std::ifstream in(source, std::ios::binary);
  if (!in.is_open())
    return Fail(error, EACCES);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return Fail(error, EIO);
  return WriteFileReplacing(target, content, mode, error);
}

bool IsReplacingTemporaryName(const std::string& name) {
  const size_t mark = name.rfind(kTemporaryMark);
  // Each sizeof counts a closing zero, hence the two -1. "a.tmp-Ab12Cd" has its mark at 1 and 1 +
  // 5 + 6 = 12 characters, so it matches; ".tmp-Ab12Cd" has no name before the mark and does not.
  return mark != std::string::npos && mark > 0 &&
         name.size() == mark + sizeof(kTemporaryMark) - 1 + sizeof(kTemporaryTemplate) - 1;
}

}  // namespace plat
