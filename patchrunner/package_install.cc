#include "patchrunner/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <filesystem>
#include <vector>

#include "base/common/names.h"
#include "platform/upkeep_wire/launcher_state.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kHostUnix = 3;

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0)
    return std::string();
  return path.substr(0, slash);
}

bool WriteEntry(unzFile zip, const std::string& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
  char buffer[64 * 1024];
  while (ok) {
    int n = unzReadCurrentFile(zip, buffer, sizeof(buffer));
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      break;
    } else if (write(fd, buffer, static_cast<size_t>(n)) != n) {
      ok = false;
    }
  }
  // A bad CRC shows at close.
  if (unzCloseCurrentFile(zip) != UNZ_OK)
    ok = false;
  if (close(fd) != 0)
    ok = false;
  return ok;
}

std::string StagingFolder(const std::string& mid) {
  return mid + "/.unpacking";
}

// Writes everything the file system holding |folder| keeps in memory out to the disk (the
// unpacked files' bytes, their names and the rename that put them in place); false when
// that failed.
bool SyncFileSystemOf(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool synced = syncfs(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

std::string InstallFolderFor(const std::string& exe_path) {
  return ParentOf(ParentOf(ParentOf(exe_path)));
}

bool UnpackZip(const std::string& package,
               const std::string& folder,
               const std::function<void(int step)>& progress,
               std::string* message) {
  unzFile zip = unzOpen64(package.c_str());
  if (!zip) {
    *message = "package is not a zip archive";
    return false;
  }
  unz_global_info64 global;
  unzGetGlobalInfo64(zip, &global);
  const uint64_t total = global.number_entry ? global.number_entry : 1;
  uint64_t index = 0;
  bool ok = true;
  int rc = unzGoToFirstFile(zip);
  while (ok && rc == UNZ_OK) {
    unz_file_info64 info;
    // The name is read whole, into room for its terminator too: minizip leaves a name
    // that fills the buffer it is given unterminated.
    std::vector<char> name_bytes;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
      name_bytes.assign(info.size_filename + 1, '\0');
      if (unzGetCurrentFileInfo64(zip, &info, name_bytes.data(), name_bytes.size(), nullptr, 0,
                                  nullptr, 0) != UNZ_OK)
        name_bytes.clear();
    }
    if (name_bytes.empty()) {
      *message = "broken zip entry";
      ok = false;
      break;
    }
    const char* name = name_bytes.data();
    std::vector<std::string> components;
    if (!plat::SplitConfinedPath(name, &components)) {
      *message = std::string("unsafe entry refused: ") + name;
      ok = false;
      break;
    }
    const bool unix_attributes = (info.version >> 8) == kHostUnix;
    const mode_t unix_mode = static_cast<mode_t>(info.external_fa >> 16);
    if (unix_attributes && S_ISLNK(unix_mode)) {
      *message = std::string("link entry refused: ") + name;
      ok = false;
      break;
    }
    const std::string entry_name = name;
    const bool is_folder =
        !entry_name.empty() && (entry_name.back() == '/' || entry_name.back() == '\\');
    std::string path = folder;
    for (const std::string& part : components)
      path += "/" + part;
    std::error_code ec;
    if (is_folder || components.empty()) {
      fs::create_directories(path, ec);
      ok = !ec;
    } else {
      fs::create_directories(ParentOf(path), ec);
      mode_t mode = unix_attributes && (unix_mode & 0777) ? (unix_mode & 0777) : 0644;
      ok = !ec && WriteEntry(zip, path, mode);
    }
    if (!ok)
      *message = std::string("cannot unpack ") + name;
    ++index;
    progress(static_cast<int>(index * 100 / total));
    rc = unzGoToNextFile(zip);
  }
  if (ok && rc != UNZ_END_OF_LIST_OF_FILE) {
    *message = "broken zip archive";
    ok = false;
  }
  unzClose(zip);
  return ok;
}

InstallOutcome InstallPackage(const std::string& package,
                              const std::string& exe_path,
                              const std::function<void(int step)>& progress) {
  const std::string install = InstallFolderFor(exe_path);
  if (install.empty())
    return {false, "install folder unknown for " + exe_path};
  const std::string state_file = install + "/" + kLauncherStateFile;
  LauncherConfig config;
  ReadLauncherState(state_file, &config);

  const std::string mid = install + config.midpath;
  const std::string target = mid + config.backpath;
  // The version that runs now is never the one written over.
  const std::string running = ParentOf(exe_path);
  if (running == target)
    return {false, "the back version folder is the running version"};

  const std::string staging = StagingFolder(mid);
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec)
    return {false, "cannot create " + staging};
  progress(0);
  std::string message;
  if (!UnpackZip(package, staging, progress, &message)) {
    fs::remove_all(staging, ec);
    return {false, message};
  }
  fs::remove_all(target, ec);
  if (ec || std::rename(staging.c_str(), target.c_str()) != 0) {
    fs::remove_all(staging, ec);
    return {false, "cannot move the new version into " + target};
  }
  // The state file is what makes the next start run the new version: the version is on
  // the disk before it, so a power cut never leaves the state naming empty or torn files.
  if (!SyncFileSystemOf(target))
    return {false, "cannot write the new version to the disk"};
  // The launcher starts the new version next time and removes the old one after that.
  std::swap(config.curpath, config.backpath);
  if (!WriteLauncherState(state_file, config))
    return {false, "cannot write " + state_file};
  return {true, ""};
}

void RemoveInstallLeftovers(const std::string& exe_path) {
  const std::string install = InstallFolderFor(exe_path);
  if (install.empty())
    return;
  LauncherConfig config;
  ReadLauncherState(install + "/" + kLauncherStateFile, &config);
  std::error_code ec;
  // remove_all deletes links, never what they point to.
  fs::remove_all(StagingFolder(install + config.midpath), ec);
}
