#include "lookkit/foundation/io/file_sync.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "lookkit/foundation/io/file_faults.h"
#include "lookkit/foundation/io/file_manager.h"

namespace tessel::foundation::io::file {
namespace {

int OpenPath(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(toNativePath(path).c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SyncPath(const std::string& path, int flags, bool dataOnly) {
  const int fd = OpenPath(path, flags);
  if (fd < 0)
    return false;
  const bool ok = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
  ::close(fd);
  return ok;
}

// The kernel's name of the block device holding `path` ("vda", "dm-0", "nvme0n1p2").
std::string BlockDeviceName(const std::string& path) {
  struct stat info;
  if (::stat(toNativePath(path).c_str(), &info) != 0)
    return {};
  const std::string link = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                           std::to_string(minor(info.st_dev));
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
  if (length <= 0)
    return {};
  const std::string resolved(target, static_cast<size_t>(length));
  const size_t slash = resolved.rfind('/');
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

}  // namespace

bool syncFile(const std::string& path) {
  if (fileFaultInjected(FileOperation::SyncFile, path))
    return false;
  // The data and the size; timestamps need not reach the disk.
  return SyncPath(path, O_RDONLY, true);
}

bool syncDirectory(const std::string& path) {
  if (fileFaultInjected(FileOperation::SyncDirectory, path))
    return false;
  return SyncPath(path, O_RDONLY | O_DIRECTORY, false);
}

bool syncDescriptor(int fd, const std::string& path) {
  if (fileFaultInjected(FileOperation::SyncDescriptor, path))
    return false;
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool writeOutFile(const std::string& path) {
  if (fileFaultInjected(FileOperation::WriteOut, path))
    return false;
  const int fd = OpenPath(path, O_RDONLY);
  if (fd < 0)
    return false;
  int rc;
  do {
    rc = ::sync_file_range(
        fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

bool hasOrderedMetadataLog(const std::string& folder) {
  struct statfs fs;
  if (::statfs(toNativePath(folder).c_str(), &fs) != 0 ||
      static_cast<unsigned long>(fs.f_type) != EXT4_SUPER_MAGIC)
    return false;
  // The same magic covers ext2 and ext4 without a journal; only a mount whose options
  // name the ordered journal mode has the log and writes a file's new blocks before the
  // log commit that exposes them. Writeback and data journalling are left to the per-step
  // syncs.
  const std::string device = BlockDeviceName(folder);
  if (device.empty())
    return false;
  std::ifstream options("/proc/fs/ext4/" + device + "/options");
  std::string option;
  while (std::getline(options, option)) {
    if (option == "data=ordered")
      return true;
  }
  return false;
}

}  // namespace tessel::foundation::io::file
