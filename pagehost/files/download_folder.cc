#include "pagehost/files/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "include/cef_file_util.h"
#include "pagehost/files/zip_reader.h"
#include "platform/common/names.h"
#include "platform/common/utf8.h"
#include "platform/os/shell_open.h"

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

// Opens the folders parts[0, count) one below the other, starting at |base|, never
// following a link; with |create| missing ones are made. Invalid when a part is missing
// (|*missing| set), a link, or not a folder.
ScopedFd OpenChain(int base,
                   const std::vector<std::string>& parts,
                   size_t count,
                   bool create,
                   bool* missing = nullptr) {
  ScopedFd dir(fcntl(base, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i < count && dir.valid(); ++i) {
    const char* name = parts[i].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(dir.get(), name, flags);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(dir.get(), name, 0777) == 0 || errno == EEXIST)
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

// What the confined path names, looked at without following any link.
Kind Inspect(const std::string& root, const std::vector<std::string>& parts) {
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
  if (S_ISLNK(st.st_mode))
    return Kind::kRefused;
  if (S_ISREG(st.st_mode))
    return Kind::kFile;
  return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
}

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Writes entry |index| below the open target folder. False when the entry is refused or
// could not be written; a file left half-written is removed.
bool ExtractEntry(ZipReaderHandle zip, int index, const ZipReaderEntry& entry, int target) {
  const std::string name = plat::WideToUtf8(entry.name);
  std::vector<std::string> parts;
  if (!plat::SplitConfinedPath(name, &parts) || parts.empty()) {
    util::DebugPrint("unzip refused entry: %s", name.c_str());
    return false;
  }
  if ((entry.attr & kZipAttrDirectory) || EndsWithSeparator(name))
    return OpenChain(target, parts, parts.size(), true).valid();
  ScopedFd parent = OpenChain(target, parts, parts.size() - 1, true);
  if (!parent.valid())
    return false;
  const char* leaf = parts.back().c_str();
  ScopedFd file(
      openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid())
    return false;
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

}  // namespace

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
  const Kind kind = Inspect(root_, parts);
  if (kind == Kind::kMissing || kind == Kind::kRefused)
    return false;
  return CefDeleteFile(Join(parts), true);
}

DownloadFolder::Precheck DownloadFolder::PrepareDownload(const std::string& page_path,
                                                         const std::string& md5,
                                                         std::string* full_path) const {
  std::vector<std::string> parts;
  if (!Split(page_path, Use::kFileOrFolder, &parts))
    return Precheck::kRefused;
  const Kind kind = Inspect(root_, parts);
  if (kind == Kind::kRefused)
    return Precheck::kRefused;
  const std::string path = Join(parts);
  if (kind != Kind::kFile)
    return Precheck::kFetch;
  if (!md5.empty() && util::GetFileMd5(plat::Utf8ToWide(path)) == md5) {
    *full_path = path;
    return Precheck::kPresent;
  }
  CefDeleteFile(path, false);
  return Precheck::kFetch;
}

int DownloadFolder::Unzip(const std::string& zip_page_path,
                          const std::string& target_page_path,
                          std::string* text) const {
  *text = "error";
  std::vector<std::string> target_parts;
  ScopedFd base = OpenFolder(root_);
  ZipReaderHandle zip = nullptr;
  if (base.valid() && Split(target_page_path, Use::kFileOrFolder, &target_parts)) {
    ScopedFd archive(OpenForReading(zip_page_path));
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
  ScopedFd target = OpenChain(base.get(), target_parts, target_parts.size(), true);
  ZipReaderEntry summary;
  if (target.valid() && ZipReaderGetItem(zip, -1, &summary) == kZipReaderOk) {
    ok = true;
    int index = 0;
    ZipReaderEntry entry;
    for (; ZipReaderGetItem(zip, index, &entry) == kZipReaderOk; ++index) {
      ok = ExtractEntry(zip, index, entry, target.get()) && ok;
      if (void (*hook)() = g_entry_hook.load(std::memory_order_acquire))
        hook();
    }
    ok = ok && index == summary.index;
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
