/*
 * Byte copies between streams and path operations on top of FileManager. The stream functions all
 * end in Copy, which moves the bytes through one buffer and flushes and closes the output; they
 * differ in whether a hash is taken, who opens the file and what an error leaves on disk. Sizes
 * are summed straight from the file system by TreeSize, while the parent and suffix helpers work
 * on the path text alone and touch no disk.
 */
#include "lookkit/storage/util/file_utils.h"

#include <dirent.h>
#include <sys/stat.h>

#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"

namespace lookhub::util {
namespace {

using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::FileOutputStream;
using tessel::foundation::io::file::toNativePath;

constexpr int32_t kBufferSize = 8192;

int64_t Copy(FileInputStream& input,
             FileOutputStream& output,
             int64_t totalLength,
             const FileUtils::Progress& progress,
             tessel::foundation::encryption::Hasher* hasher) {
  // Allocation and read limit share kBufferSize, so a read cannot run past the buffer.
  Bytes buffer(kBufferSize);
  int64_t total = 0;
  int32_t count;
  // Zero or a negative count ends the loop. A read may give fewer than 8,192 bytes, so just the
  // first count bytes are written and hashed.
  while ((count = input.read(buffer, 0, kBufferSize)) > 0) {
    output.write(buffer, 0, count);
    if (hasher)
      hasher->update(buffer, 0, count);
    total += count;
    // The strict comparison leaves 100 to the call after the loop, so it is not sent twice. With
    // totalLength 20000 and full reads, the reports are 40 (8192 bytes), 81 (16384 bytes), then
    // 100. A totalLength of 0 gives no steps, just the final 100.
    if (progress && total < totalLength) {
      progress(static_cast<int32_t>(static_cast<float>(total) / static_cast<float>(totalLength) *
                                    100.0f),
               totalLength);
    }
  }
  if (progress)
    progress(100, totalLength);
  output.flush();
  output.close();
  return total;
}

// Sum of a folder's content by lstat: links are neither followed nor counted, so a link
// that leads back into the tree cannot make the walk endless.
int64_t TreeSize(const std::string& nativePath) {
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return 0;
  // Anything that is neither a link nor a folder adds its own st_size. A folder's own st_size is
  // not added: one holding a 100-byte file and a subfolder with a 50-byte file gives 150.
  if (!S_ISDIR(st.st_mode))
    return static_cast<int64_t>(st.st_size);
  DIR* dir = opendir(nativePath.c_str());
  // A folder that cannot be opened counts as 0 and the sum goes on with its siblings.
  if (!dir)
    return 0;
  int64_t total = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // readdir also lists the folder itself and its parent; following either would recurse without
    // end.
    if (name == "." || name == "..")
      continue;
    total += TreeSize(nativePath + "/" + name);
  }
  closedir(dir);
  return total;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

int64_t FileUtils::copyStream(FileInputStream& input,
                              FileOutputStream& output,
                              int64_t totalLength,
                              const Progress& progress) {
  return Copy(input, output, totalLength, progress, nullptr);
}

std::string FileUtils::copyStreamAndGetMd5(FileInputStream& input,
                                           FileOutputStream& output,
                                           int64_t totalLength,
                                           const Progress& progress) {
  tessel::foundation::encryption::MD5 md5;
  Copy(input, output, totalLength, progress, &md5);
  return md5.digest().get_hex();
}

}  // namespace lookhub::util

namespace lookhub::util {

int64_t FileUtils::streamToFile(const std::string& path, FileInputStream& input) {
  std::shared_ptr<FileOutputStream> output =
      FileManager::getInstance().openFileOutputStream(path, false);
  if (!output)
    return 0;
  // An empty input also returns 0, so the result alone does not tell it from a failed open.
  return copyStream(input, *output, 0, nullptr);
}

int64_t FileUtils::streamToWholeFile(const std::string& path,
                                     FileInputStream& input,
                                     int64_t totalLength,
                                     const Progress& progress) {
  const FileManager& files = FileManager::getInstance();
  std::shared_ptr<FileOutputStream> output = files.openFileOutputStream(path, false);
  // Thrown ahead of the try block, so a failed open does not remove what is at path.
  if (!output)
    throw tessel::foundation::io::file::IOException("cannot open " + path);
  try {
    return copyStream(input, *output, totalLength, progress);
  } catch (...) {
    // No partial file stays behind.
    files.remove(path);
    // Rethrows the same exception object, so the caller still sees its original type, including
    // one thrown by the progress callback.
    throw;
  }
}

int64_t FileUtils::getFileSize(const std::optional<std::string>& path) {
  if (!path)
    return 0;
  return TreeSize(toNativePath(*path));
}

std::optional<std::string> FileUtils::getParentDir(const std::optional<std::string>& path) {
  if (!path)
    return std::nullopt;
  const size_t at = path->find_last_of("/\\");
  if (at == std::string::npos)
    return std::nullopt;
  // "a/b/c" gives "a/b"; "a/b/" gives "a/b" too, because the trailing separator is the last one
  // found.
  return path->substr(0, at);
}

std::optional<std::string> FileUtils::addPathSuffix(const std::optional<std::string>& path,
                                                    const std::string& suffix) {
  if (!path)
    return std::nullopt;
  // The path's own last character is put back, so "a\b\" keeps its backslash. An empty path has no
  // back() to read and yields the suffix alone.
  if (!path->empty() && IsSeparator(path->back()))
    return path->substr(0, path->size() - 1) + suffix + path->back();
  return *path + suffix;
}

bool FileUtils::rename(const std::optional<std::string>& from, const std::string& to, bool) {
  if (!from)
    return false;
  const FileManager& files = FileManager::getInstance();
  // Tried first, so a target is removed just when the plain move has failed.
  if (files.moveFile(*from, to))
    return true;
  using tessel::foundation::io::file::FilePathComponent;
  if (files.exists(to))
    files.remove(to);
  return files.renameFile(FilePathComponent(*from), FilePathComponent(to));
}

}  // namespace lookhub::util
