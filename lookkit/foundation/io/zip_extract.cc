#include "lookkit/foundation/io/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/names.h"

namespace tessel::foundation::io::file {

namespace {

constexpr int kOpenFailed = -1;
constexpr int kBadEntry = -2;
constexpr int kWriteFailed = -3;
constexpr int kStopped = -4;

// Splits an entry name into its components; false for an absolute name, one with "..", or
// one that names no file or folder inside the target.
bool SplitEntryName(const std::string& name, std::vector<std::string>* parts) {
  return plat::SplitConfinedPath(name, parts) && !parts->empty();
}

// Makes sure `path` is a folder, created when missing. Inside the archive's tree a symbolic
// link is refused (`followLinks` false); above it, the caller's own path may hold links.
bool EnsureFolder(const std::string& path, bool followLinks) {
  struct stat st;
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0)
    return S_ISDIR(st.st_mode);
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool EnsureFolderTree(const std::string& dir) {
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    prefix = dir.substr(0, pos);
    if (!prefix.empty() && !EnsureFolder(prefix, true))
      return false;
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

int zip_extract(const char* zipname,
                const char* dir,
                int (*on_extract)(const char* filename, void* arg),
                void* arg) {
  if (!zipname || !dir || !*dir)
    return kOpenFailed;
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipname, ZIP_RDONLY, &error));
  if (!archive)
    return kOpenFailed;
  std::string root = dir;
  for (char& c : root) {
    if (c == '\\')
      c = '/';
  }
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  if (!EnsureFolderTree(root))
    return kWriteFailed;

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<char> chunk(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw)
      return kBadEntry;
    const std::string name = raw;
    std::vector<std::string> parts;
    if (!SplitEntryName(name, &parts))
      return kBadEntry;
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    std::string path = root;
    const size_t folders = isFolder ? parts.size() : parts.size() - 1;
    for (size_t p = 0; p < folders; ++p) {
      path += "/" + parts[p];
      if (!EnsureFolder(path, false))
        return kWriteFailed;
    }
    if (isFolder)
      continue;
    path += "/" + parts.back();

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry)
      return kBadEntry;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
      return kWriteFailed;
    bool ok = true;
    for (;;) {
      const zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0)
        break;
      const char* p = chunk.data();
      zip_int64_t left = got;
      while (left > 0) {
        const ssize_t wrote = ::write(fd, p, static_cast<size_t>(left));
        if (wrote < 0 && errno == EINTR)
          continue;
        if (wrote <= 0) {
          ok = false;
          break;
        }
        p += wrote;
        left -= wrote;
      }
      if (!ok)
        break;
    }
    if (::close(fd) != 0)
      ok = false;
    if (!ok) {
      ::unlink(path.c_str());
      return kWriteFailed;
    }
    if (on_extract && on_extract(path.c_str(), arg) != 0)
      return kStopped;
  }
  return 0;
}

}  // namespace tessel::foundation::io::file
