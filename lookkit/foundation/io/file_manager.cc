/*
 * Carries out file work through POSIX and stdio calls: queries, folder creation, moves, deletion,
 * opening streams and unpacking archives. Path strings are turned into native form just before
 * they reach the system, so a backslash is a separator here and cannot be part of a name.
 * Overloads taking an optional path component answer with their failure value when there is no
 * path, and otherwise pass it on to the string version. The manager holds no changing state, so
 * its methods depend only on their arguments and the disk.
 */
#include "lookkit/foundation/io/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "lookkit/foundation/io/file_faults.h"
#include "lookkit/foundation/io/zip_extract.h"

namespace tessel::foundation::io::file {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Does not follow links, so a link whose target is gone still counts as present, whereas
// FileManager::exists answers false for it.
bool LinkExists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

// The umask can narrow the mode given to mkdir, so chmod sets 0700 exactly. Results are ignored
// here because FileManager::mkdir checks the outcome.
void MakeFolder(const std::string& native) {
  ::mkdir(native.c_str(), 0700);
  ::chmod(native.c_str(), 0700);
}

// Removes a file, a symbolic link (not what it points at) or a folder tree.
void RemoveTree(const std::string& native) {
  struct stat st;
  if (lstat(native.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(native.c_str());
    return;
  }
  // The content goes first, since rmdir takes only an empty folder. Each level keeps its directory
  // open while it recurses, so deep trees use one descriptor per level.
  if (DIR* dir = opendir(native.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Following "." would recurse into the same folder again, and ".." would climb out and
      // delete the parent.
      if (name == "." || name == "..")
        continue;
      RemoveTree(native + "/" + name);
    }
    closedir(dir);
  }
  ::rmdir(native.c_str());
}

void ReportOpenFailure(const std::string& path) {
  std::fputs(("open file failed, path: " + path).c_str(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

// Only the separators change: doubled ones and ".." reach the system as given.
std::string toNativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\')
      c = '/';
  }
  return native;
}

// "a" becomes "a/", while "a/" and "a\" are returned unchanged.
std::string joinFileSeperator(const std::string& path) {
  if (!path.empty() && IsSeparator(path.back()))
    return path;
  return path + "/";
}

std::optional<FilePathComponent> FilePathComponent::byAppending(const std::string& name) const {
  if (!path_ || !FileManager::getInstance().exists(path_))
    return std::nullopt;
  return FilePathComponent(joinFileSeperator(*path_) + name);
}

FileManager& FileManager::getInstance() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static FileManager* manager = new FileManager();
  return *manager;
}

bool FileManager::exists(const std::optional<std::string>& path) const {
  return path && access(toNativePath(*path).c_str(), F_OK) == 0;
}

bool FileManager::exists(const std::optional<FilePathComponent>& path) const {
  return path && exists(path->get_path());
}

std::optional<FileMeta> FileManager::file(const std::string& path) const {
  // Follows links, so a link is reported with the size and type of its target.
  struct stat st;
  if (stat(toNativePath(path).c_str(), &st) != 0)
    return std::nullopt;
  FileMeta meta;
  meta.name = fileName(path).value_or(std::string());
  meta.absolutePath = FilePathComponent(path);
  meta.canonicalPath = FilePathComponent(path);
  meta.size = static_cast<int64_t>(st.st_size);
  meta.type = S_ISDIR(st.st_mode)   ? FileType::Directory
              : S_ISREG(st.st_mode) ? FileType::Regular
                                    : FileType::Unknown;
  return meta;
}

std::optional<FileMeta> FileManager::file(const std::optional<FilePathComponent>& path) const {
  if (!path || !path->get_path())
    return std::nullopt;
  return file(*path->get_path());
}

std::optional<std::string> FileManager::fileName(const std::optional<std::string>& path) const {
  if (!path)
    return std::nullopt;
  // Either separator counts: "a\b/c" gives "c", and a path with neither is returned whole.
  const size_t at = path->find_last_of("/\\");
  return at == std::string::npos ? *path : path->substr(at + 1);
}

bool FileManager::mkdir(const std::string& path, bool recursive) const {
  const std::string native = toNativePath(path);
  // Makes the missing parents from the top down. For "/a/b" the prefix at index 0 is empty and
  // skipped, then "/a" is made if absent; the full path follows after the loop.
  for (size_t i = 0; i < native.size(); ++i) {
    if (native[i] != '/')
      continue;
    const std::string prefix = native.substr(0, i);
    if (!prefix.empty() && !exists(prefix))
      MakeFolder(prefix);
  }
  MakeFolder(native);
  struct stat st;
  // Judged by what is there now, so a folder that already existed, or that another thread made
  // meanwhile, counts as success.
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileManager::moveFile(const std::string& from, const std::string& to) const {
  if (fileFaultInjected(FileOperation::Rename, from))
    return false;
  // rename works only within one file system; between two it fails, and nothing is copied instead.
  return std::rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

bool FileManager::renameFile(const std::optional<FilePathComponent>& from,
                             const std::optional<FilePathComponent>& to) const {
  // Clearing the target first lets a folder with content be replaced, which rename alone refuses.
  if (exists(to))
    remove(to);
  if (!from || !to || !from->get_path() || !to->get_path())
    return false;
  return moveFile(*from->get_path(), *to->get_path());
}

bool FileManager::remove(const std::string& path) const {
  const std::string native = toNativePath(path);
  if (!LinkExists(native))
    return false;
  RemoveTree(native);
  // RemoveTree reports nothing, so success is read from the disk: one entry that cannot be deleted
  // keeps its parent folders and gives false.
  return !LinkExists(native);
}

bool FileManager::remove(const std::optional<FilePathComponent>& path) const {
  if (!path || !path->get_path())
    return false;
  return remove(*path->get_path());
}

bool FileManager::touch(const std::string& path) const {
  if (exists(path))
    return false;
  // O_EXCL makes the check and the creation one step, so a file that appears after the test above
  // is not taken over.
  const int fd = ::open(toNativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

std::shared_ptr<FileInputStream> FileManager::openFileInputStream(const std::string& path) const {
  FILE* raw = std::fopen(toNativePath(path).c_str(), "rbe");
  struct stat st;
  // Opening a folder for reading can succeed and fail only at the first read, so folders are
  // turned away here. The same call fills `st` for the length below.
  if (raw && (fstat(fileno(raw), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(raw);
    raw = nullptr;
  }
  if (!raw) {
    ReportOpenFailure(path);
    return nullptr;
  }
  // The length comes from the file's status, not from seeking: a seek may fill the stdio
  // buffer, and bytes buffered now would be served later even if the file shrank.
  auto handle = std::make_shared<FileHandle>(raw);
  const int64_t length = static_cast<int64_t>(st.st_size);
  return std::make_shared<FileInputStream>(std::move(handle), length < 0 ? 0 : length);
}

std::shared_ptr<FileInputStream> FileManager::openFileInputStream(
    const std::optional<FilePathComponent>& path) const {
  if (!path || !path->get_path())
    return nullptr;
  return openFileInputStream(*path->get_path());
}

std::shared_ptr<FileOutputStream> FileManager::openFileOutputStream(const std::string& path,
                                                                    bool append) const {
  // With "a" every write lands at the end of the file, wherever the position is; with "w" existing
  // content is cut off on opening. The "e" keeps the descriptor from programs started by exec.
  FILE* raw = std::fopen(toNativePath(path).c_str(), append ? "ab+e" : "wb+e");
  if (!raw) {
    ReportOpenFailure(path);
    return nullptr;
  }
  // Whole files (cache values, downloads) are written in small pieces: gather them into
  // 64 KiB writes. Appended files (journals, map files) keep the default buffer.
  auto handle = std::make_shared<FileHandle>(raw);
  if (!append)
    handle->useBuffer(64 * 1024);
  return std::make_shared<FileOutputStream>(std::move(handle));
}

std::shared_ptr<FileOutputStream> FileManager::openFileOutputStream(
    const std::optional<FilePathComponent>& path,
    bool append) const {
  if (!path || !path->get_path())
    return nullptr;
  return openFileOutputStream(*path->get_path(), append);
}

std::string FileManager::inputStreamToString(FileInputStream& stream,
                                             ContentEncoding encoding) const {
  ByteArrayOutputStream collected(32);
  Bytes chunk(1024);
  for (;;) {
    const int32_t got = stream.read(chunk, 0, static_cast<int32_t>(chunk.size()));
    // Zero and negative counts both end the loop, and whatever was gathered by then is the result.
    if (got <= 0)
      break;
    collected.write(chunk, 0, got);
  }
  stream.close();
  return collected.toString();
}

bool FileManager::unzip(const std::string& zipPath,
                        const std::string& destination,
                        int64_t maxBytes) const {
  ZipLimits limits;
  limits.maxBytes = maxBytes;
  // The callback has nothing to do per entry and answers 0. Limits other than `maxBytes` keep
  // their defaults.
  return zip_extract(
             toNativePath(zipPath).c_str(), toNativePath(destination).c_str(),
             [](const char*, void*) { return 0; }, nullptr, limits) == 0;
}

}  // namespace tessel::foundation::io::file
