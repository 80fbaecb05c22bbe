#include "pagehost/files/download_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/common/names.h"
#include "base/common/utf8.h"
#include "base/girder/md5_hasher.h"
#include "base/os/shell_open.h"
#include "ceflib/common/util/events.h"
#include "pagehost/files/zip_reader.h"

namespace pagehost {
namespace {

std::atomic<void (*)()> g_entry_hook{nullptr};

class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(-1); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

ScopedFd OpenFolder(const std::string& path) {
  return ScopedFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// What one unpacking wrote below a folder, as paths of components relative to it, so an
// unpacking stopped by its bound can take it back.
struct Written {
  std::vector<std::vector<std::string>> files;
  std::vector<std::vector<std::string>> folders;  // made by the unpacking, outer first
};

// Opens the folders parts[0, count) one below the other, starting at |base|, never
// following a link; with |create| missing ones are made (and noted in |*made|). Invalid
// when a part is missing (|*missing| set), a link, or not a folder.
ScopedFd OpenChain(int base,
                   const std::vector<std::string>& parts,
                   size_t count,
                   bool create,
                   bool* missing = nullptr,
                   Written* made = nullptr) {
  ScopedFd dir(fcntl(base, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i < count && dir.valid(); ++i) {
    const char* name = parts[i].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(dir.get(), name, flags);
    if (next < 0 && errno == ENOENT && create) {
      const bool made_here = mkdirat(dir.get(), name, 0777) == 0;
      if (made_here && made)
        made->folders.emplace_back(parts.begin(),
                                   parts.begin() + static_cast<std::ptrdiff_t>(i + 1));
      if (made_here || errno == EEXIST)
        next = openat(dir.get(), name, flags);
    }
    if (next < 0 && missing) {
      // Missing, or a file where a folder should be; a link is refused, not missing.
      struct stat st;
      *missing = fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                 (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode));
    }
    dir.Reset(next);
  }
  return dir;
}

enum class Kind { kMissing, kFile, kFolder, kOther, kRefused };

std::function<void()>& AfterCheckHook() {
  static std::function<void()> hook;
  return hook;
}

// What the confined path names, looked at without following any link. With |parent_out|,
// the checked descriptor of the folder holding the last component (parts non-empty), for
// acting on it without walking the path again.
Kind Inspect(const std::string& root,
             const std::vector<std::string>& parts,
             ScopedFd* parent_out = nullptr) {
  ScopedFd base = OpenFolder(root);
  if (!base.valid())
    return Kind::kMissing;
  if (parts.empty())
    return Kind::kFolder;
  bool missing = false;
  ScopedFd parent = OpenChain(base.get(), parts, parts.size() - 1, false, &missing);
  if (!parent.valid())
    return missing ? Kind::kMissing : Kind::kRefused;
  struct stat st;
  if (fstatat(parent.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Kind::kMissing;
  if (parent_out)
    *parent_out = std::move(parent);
  if (AfterCheckHook())
    AfterCheckHook()();
  if (S_ISLNK(st.st_mode))
    return Kind::kRefused;
  if (S_ISREG(st.st_mode))
    return Kind::kFile;
  return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
}

// Removes |name| below the folder |dir|: a folder with everything in it, never following a
// link (a link found inside is removed as a link). False when something stayed.
bool RemoveAt(int dir, const char* name) {
  if (unlinkat(dir, name, 0) == 0)
    return true;
  if (errno != EISDIR && errno != EPERM)
    return errno == ENOENT;
  ScopedFd folder(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid())
    return false;
  bool ok = true;
  DIR* listing = fdopendir(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!listing)
    return false;
  std::vector<std::string> names;
  while (dirent* item = readdir(listing)) {
    const std::string child = item->d_name;
    if (child != "." && child != "..")
      names.push_back(child);
  }
  closedir(listing);
  for (const std::string& child : names)
    ok = RemoveAt(folder.get(), child.c_str()) && ok;
  return unlinkat(dir, name, AT_REMOVEDIR) == 0 && ok;
}

// The lower-case hex MD5 of the regular file |name| below |dir| (no link followed); empty
// when it cannot be read.
std::string Md5At(int dir, const char* name) {
  ScopedFd file(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!file.valid() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::string();
  Md5Hasher hasher;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::string();
    if (n == 0)
      break;
    hasher.Update(buffer.data(), static_cast<size_t>(n));
  }
  return hasher.HexDigest();
}

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Writes entry |index| below the open target folder. False when the entry is refused or
// could not be written; a file left half-written is removed.
bool ExtractEntry(ZipReaderHandle zip,
                  int index,
                  const ZipReaderEntry& entry,
                  int target,
                  Written* made) {
  const std::string name = plat::WideToUtf8(entry.name);
  std::vector<std::string> parts;
  if (!plat::SplitConfinedPath(name, &parts) || parts.empty()) {
    util::DebugPrint("unzip refused entry: %s", name.c_str());
    return false;
  }
  if ((entry.attr & kZipAttrDirectory) || EndsWithSeparator(name))
    return OpenChain(target, parts, parts.size(), true, nullptr, made).valid();
  ScopedFd parent = OpenChain(target, parts, parts.size() - 1, true, nullptr, made);
  if (!parent.valid())
    return false;
  const char* leaf = parts.back().c_str();
  ScopedFd file(
      openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid())
    return false;
  made->files.push_back(parts);
  int fd = file.get();
  const int code = ZipReaderExtractItem(zip, index, &fd, 0, kZipReaderDescriptor);
  file.Reset(-1);
  if (code != kZipReaderOk) {
    util::DebugPrint("unzip entry failed: %s %d", name.c_str(), code);
    unlinkat(parent.get(), leaf, 0);
    return false;
  }
  return true;
}

// Removes what |made| records below |base|: the files, then the folders it made, innermost
// first (a folder that still holds something else stays).
void TakeBack(int base, const Written& made) {
  for (auto it = made.files.rbegin(); it != made.files.rend(); ++it) {
    ScopedFd parent = OpenChain(base, *it, it->size() - 1, false);
    if (parent.valid())
      unlinkat(parent.get(), it->back().c_str(), 0);
  }
  for (auto it = made.folders.rbegin(); it != made.folders.rend(); ++it) {
    ScopedFd parent = OpenChain(base, *it, it->size() - 1, false);
    if (parent.valid())
      unlinkat(parent.get(), it->back().c_str(), AT_REMOVEDIR);
  }
}

// The most an unpacking may write: |limit| (0: the smaller of 4 GiB and 100 times the
// archive) and never more than the target's file system has free.
uint64_t UnpackBudget(uint64_t limit, int archive, int target) {
  struct stat st;
  if (limit == 0) {
    const uint64_t archive_size = fstat(archive, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    limit = std::min<uint64_t>(4ull << 30, archive_size * 100);
  }
  struct statvfs fs;
  if (fstatvfs(target, &fs) == 0)
    limit = std::min<uint64_t>(limit, static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize);
  return limit;
}

}  // namespace

void DownloadFolder::SetAfterCheckHookForTesting(std::function<void()> hook) {
  AfterCheckHook() = std::move(hook);
}

DownloadFolder::DownloadFolder(std::string root) : root_(std::move(root)) {
  if (root_.empty() || root_.back() != '/')
    root_ += '/';
}

bool DownloadFolder::Split(const std::string& page_path,
                           Use use,
                           std::vector<std::string>* parts) const {
  std::string relative = page_path;
  if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\'))
    relative.erase(0, 1);
  if (relative.empty()) {
    parts->clear();
    return use == Use::kFileOrFolder && page_path.find('\0') == std::string::npos;
  }
  if (!plat::SplitConfinedPath(relative, parts))
    return false;
  return use == Use::kFileOrFolder || !parts->empty();
}

std::string DownloadFolder::Join(const std::vector<std::string>& parts) const {
  std::string out = root_;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> DownloadFolder::Resolve(const std::string& page_path, Use use) const {
  std::vector<std::string> parts;
  if (!Split(page_path, use, &parts))
    return std::nullopt;
  return Join(parts);
}

std::optional<std::string> DownloadFolder::Exists(const std::string& page_path) const {
  std::vector<std::string> parts;
  if (!Split(page_path, Use::kFileOrFolder, &parts))
    return std::nullopt;
  const Kind kind = Inspect(root_, parts);
  if (kind == Kind::kMissing || kind == Kind::kRefused)
    return std::nullopt;
  return Join(parts);
}

bool DownloadFolder::Delete(const std::string& page_path) const {
  std::vector<std::string> parts;
  if (!Split(page_path, Use::kEntry, &parts))
    return false;
  ScopedFd parent;
  const Kind kind = Inspect(root_, parts, &parent);
  if (kind == Kind::kMissing || kind == Kind::kRefused)
    return false;
  // Through the checked folder: a link swapped in on the way afterwards changes nothing.
  return RemoveAt(parent.get(), parts.back().c_str());
}

DownloadFolder::Precheck DownloadFolder::PrepareDownload(const std::string& page_path,
                                                         const std::string& md5,
                                                         std::string* full_path) const {
  std::vector<std::string> parts;
  if (!Split(page_path, Use::kFileOrFolder, &parts))
    return Precheck::kRefused;
  ScopedFd parent;
  const Kind kind = Inspect(root_, parts, &parent);
  if (kind == Kind::kRefused)
    return Precheck::kRefused;
  if (kind != Kind::kFile)
    return Precheck::kFetch;
  const char* leaf = parts.back().c_str();
  if (!md5.empty() && Md5At(parent.get(), leaf) == md5) {
    *full_path = Join(parts);
    return Precheck::kPresent;
  }
  unlinkat(parent.get(), leaf, 0);
  return Precheck::kFetch;
}

int DownloadFolder::Unzip(const std::string& zip_page_path,
                          const std::string& target_page_path,
                          std::string* text) const {
  *text = "error";
  std::vector<std::string> target_parts;
  ScopedFd base = OpenFolder(root_);
  ScopedFd archive;
  ZipReaderHandle zip = nullptr;
  if (base.valid() && Split(target_page_path, Use::kFileOrFolder, &target_parts)) {
    archive.Reset(OpenForReading(zip_page_path));
    if (archive.valid()) {
      const int fd = archive.get();
      zip = ZipReaderOpen(&fd, 0, kZipReaderDescriptor);
    }
  }
  if (!zip) {
    util::DebugPrint("open unzip file error: %s", (root_ + zip_page_path).c_str());
    return -1;
  }

  bool ok = false;
  Written made_target;
  Written made;
  ScopedFd target =
      OpenChain(base.get(), target_parts, target_parts.size(), true, nullptr, &made_target);
  ZipReaderEntry summary;
  if (target.valid() && ZipReaderGetItem(zip, -1, &summary) == kZipReaderOk) {
    ok = true;
    const uint64_t budget = UnpackBudget(unzip_limit_, archive.get(), target.get());
    uint64_t total = 0;
    bool over = false;
    int index = 0;
    ZipReaderEntry entry;
    // An entry whose header the reader refuses (bad local header, data shared with another
    // entry) ends the loop; the unpacking then answers -1.
    for (; ZipReaderGetItem(zip, index, &entry) == kZipReaderOk; ++index) {
      // The reader never writes more than an entry's declared size.
      total += static_cast<uint32_t>(entry.unc_size);
      if (total > budget) {
        over = true;
        break;
      }
      ok = ExtractEntry(zip, index, entry, target.get(), &made) && ok;
      if (void (*hook)() = g_entry_hook.load(std::memory_order_acquire))
        hook();
    }
    ok = ok && index == summary.index;
    if (over) {
      util::DebugPrint("unzip stopped past %llu bytes: %s", static_cast<unsigned long long>(budget),
                       (root_ + zip_page_path).c_str());
      TakeBack(target.get(), made);
      TakeBack(base.get(), made_target);
      ok = false;
    }
  }
  ZipReaderClose(zip);
  if (!ok)
    return -1;
  *text = Join(target_parts);
  return 0;
}

void DownloadFolder::SetEntryHookForTesting(void (*hook)()) {
  g_entry_hook.store(hook, std::memory_order_release);
}

int DownloadFolder::OpenForReading(const std::string& page_path) const {
  std::vector<std::string> parts;
  ScopedFd base = OpenFolder(root_);
  if (!base.valid() || !Split(page_path, Use::kEntry, &parts))
    return -1;
  ScopedFd parent = OpenChain(base.get(), parts, parts.size() - 1, false);
  if (!parent.valid())
    return -1;
  return openat(parent.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool DownloadFolder::Open(const std::string& page_path) const {
  std::vector<std::string> parts;
  if (!Split(page_path, Use::kEntry, &parts) || Inspect(root_, parts) != Kind::kFile)
    return false;
  return plat::ShellOpen(Join(parts));
}

}  // namespace pagehost
