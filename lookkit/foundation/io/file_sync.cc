#include "lookkit/foundation/io/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lookkit/foundation/io/file_manager.h"

namespace tessel::foundation::io::file {
namespace {

bool SyncPath(const std::string& path, int flags, bool dataOnly) {
  int fd;
  do {
    fd = ::open(toNativePath(path).c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  const bool ok = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool syncFile(const std::string& path) {
  // The data and the size; timestamps need not reach the disk.
  return SyncPath(path, O_RDONLY, true);
}

bool syncDirectory(const std::string& path) {
  return SyncPath(path, O_RDONLY | O_DIRECTORY, false);
}

}  // namespace tessel::foundation::io::file
