/*
 * Unpacks a zip archive into a folder, entry by entry in archive order, and undoes its own
 * creations if anything goes wrong. ExtractAll does the work and may return at any step; each file
 * or folder it makes is first noted in a CreatedPaths list. zip_extract owns that list and empties
 * it from the disk on a nonzero result. Entry names, link attributes, the entry count and the
 * unpacked size are checked before the bytes they concern are written.
 */
#include "lookkit/foundation/io/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/common/names.h"

namespace tessel::foundation::io::file {

namespace {

// Negative results of zip_extract, where 0 is success. kOpenFailed also covers a null or empty
// argument, kStopped a nonzero answer from the callback, and kTooLarge both the entry and the byte
// limit.
constexpr int kOpenFailed = -1;
constexpr int kBadEntry = -2;
constexpr int kWriteFailed = -3;
constexpr int kStopped = -4;
constexpr int kTooLarge = -5;

// Splits an entry name into its components; false for an absolute name, one with "..", or
// one that names no file or folder inside the target.
bool SplitEntryName(const std::string& name, std::vector<std::string>* parts) {
  // ExtractAll relies on at least one component: it takes parts.back() and parts.size() - 1 for a
  // file.
  return plat::SplitConfinedPath(name, parts) && !parts->empty();
}

// What one extraction created, removed again (newest first) when it fails, so that a refused
// or broken archive leaves nothing behind. Paths that existed before are never touched.
class CreatedPaths {
 public:
  void Add(std::string path, bool folder) { paths_.push_back({std::move(path), folder}); }
  void RemoveAll() {
    // Folders are recorded before what is put in them, so going backwards empties each one before
    // its rmdir. rmdir refuses a folder that still holds something else, which then stays.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      if (it->second)
        ::rmdir(it->first.c_str());
      else
        ::unlink(it->first.c_str());
    }
    paths_.clear();
  }

 private:
  std::vector<std::pair<std::string, bool>> paths_;
};

// Makes sure `path` is a folder, created when missing. Inside the archive's tree a symbolic
// link is refused (`followLinks` false); above it, the caller's own path may hold links.
bool EnsureFolder(const std::string& path, bool followLinks, CreatedPaths* created) {
  struct stat st;
  // lstat reports a link itself, so with followLinks false even a link to a folder fails the
  // S_ISDIR test.
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0)
    return S_ISDIR(st.st_mode);
  if (::mkdir(path.c_str(), 0755) == 0) {
    created->Add(path, true);
    return true;
  }
  return errno == EEXIST;
}

bool EnsureFolderTree(const std::string& dir, CreatedPaths* created) {
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/tmp/fx" gives "/tmp", then "/tmp/fx", where
    // pos becomes npos and ends the loop.
    pos = dir.find('/', pos + 1);
    prefix = dir.substr(0, pos);
    if (!prefix.empty() && !EnsureFolder(prefix, true, created))
      return false;
  }
  return true;
}

// An entry stored with the Unix attributes of a symbolic link.
bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return false;
  // For Unix entries the upper 16 bits hold the file mode: attributes 0xA1FF0000 shift to 0xA1FF,
  // and masking with S_IFMT leaves 0xA000, which is S_IFLNK.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

namespace {

int ExtractAll(const char* zipname,
               const char* dir,
               int (*on_extract)(const char* filename, void* arg),
               void* arg,
               const ZipLimits& limits,
               CreatedPaths* created) {
  if (!zipname || !dir || !*dir)
    return kOpenFailed;
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipname, ZIP_RDONLY, &error));
  if (!archive)
    return kOpenFailed;
  std::string root = dir;
  // Brings the target to one form, so that "out\fx//" becomes "out/fx"; a lone "/" is kept.
  for (char& c : root) {
    if (c == '\\')
      c = '/';
  }
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Checked before the target folder is made, so an archive with too many entries creates nothing.
  if (count < 0 || count > limits.maxEntries)
    return kTooLarge;
  if (!EnsureFolderTree(root, created))
    return kWriteFailed;

  int64_t written = 0;
  std::vector<char> chunk(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw)
      return kBadEntry;
    const std::string name = raw;
    std::vector<std::string> parts;
    if (!SplitEntryName(name, &parts) || IsLinkEntry(archive.get(), static_cast<zip_uint64_t>(i)))
      return kBadEntry;
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    std::string path = root;
    // For "fx/tex/a.png" the first two of three components are folders and the last is the file;
    // for "fx/tex/" both are folders.
    const size_t folders = isFolder ? parts.size() : parts.size() - 1;
    for (size_t p = 0; p < folders; ++p) {
      path += "/" + parts[p];
      if (!EnsureFolder(path, false, created))
        return kWriteFailed;
    }
    if (isFolder)
      continue;
    path += "/" + parts.back();

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry)
      return kBadEntry;
    struct stat before;
    // Must be asked before open, which would create the file. A name that occurs twice in the
    // archive is found existing the second time, so it is recorded once and the later entry
    // overwrites the earlier.
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so no entry is
    // written through one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
      return kWriteFailed;
    if (!existed)
      created->Add(path, false);
    int result = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
      if (got < 0) {
        result = kBadEntry;
        break;
      }
      if (got == 0)
        break;
      // Counts unpacked bytes over all entries, and before the write, so the limit holds however
      // small the archive is. With maxBytes 100000, a chunk of 65536 followed by one of 34464
      // passes; one byte more gives kTooLarge.
      written += got;
      if (written > limits.maxBytes) {
        result = kTooLarge;
        break;
      }
      const char* p = chunk.data();
      zip_int64_t left = got;
      // write may take only part of the chunk, so the rest is offered again from where it stopped.
      while (left > 0) {
        const ssize_t wrote = ::write(fd, p, static_cast<size_t>(left));
        if (wrote < 0 && errno == EINTR)
          continue;
        if (wrote <= 0) {
          result = kWriteFailed;
          break;
        }
        p += wrote;
        left -= wrote;
      }
      if (result != 0)
        break;
    }
    // The descriptor is closed on failure too, and a close error counts only if nothing failed
    // earlier.
    if (::close(fd) != 0 && result == 0)
      result = kWriteFailed;
    if (result != 0)
      return result;
    // Called for files only, once the file is complete and closed. The path string lives only for
    // this iteration, so the callback must copy what it keeps.
    if (on_extract && on_extract(path.c_str(), arg) != 0)
      return kStopped;
  }
  return 0;
}

}  // namespace

int zip_extract(const char* zipname,
                const char* dir,
                int (*on_extract)(const char* filename, void* arg),
                void* arg,
                const ZipLimits& limits) {
  CreatedPaths created;
  const int result = ExtractAll(zipname, dir, on_extract, arg, limits, &created);
  // A stop by the callback lands here as well, so files already reported to it are removed again
  // if this call created them.
  if (result != 0)
    created.RemoveAll();
  return result;
}

}  // namespace tessel::foundation::io::file
