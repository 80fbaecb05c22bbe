// The file work behind the page's "Downloader" object, on paths that pages give relative to
// the download folder: whether a file is there, deleting it, the check before a download,
// unpacking an archive and opening a file with the desktop.
//
// A page path takes either separator; one leading separator is dropped and the rest is
// taken below the folder. A path with a ".." component, a NUL, a second leading separator,
// or a symbolic link anywhere on the way (the last component included) is refused, so
// nothing a page names can reach outside the folder. Deleting, the digest check and
// unpacking act through the descriptors the check opened (openat, unlinkat), so a link
// swapped in after the check changes nothing; only the desktop opener, which takes a path,
// is given the path again. Every operation blocks its caller for its file work and may run
// on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pagehost {

class DownloadFolder {
 public:
  // What a page path has to name.
  enum class Use {
    kFileOrFolder,  // the folder itself ("" or "/") included
    kEntry,         // something inside the folder: an empty path is refused
  };
  // What the check before a download decided.
  enum class Precheck {
    kRefused,  // the path is not acceptable: nothing is downloaded
    kPresent,  // the file is there with the expected MD5: nothing to download
    kFetch,    // download it (an older file at the path has been deleted)
  };

  // |root| is the download folder, with or without a trailing "/".
  explicit DownloadFolder(std::string root);

  const std::string& root() const { return root_; }

  // Tests: |hook| runs after each confinement check, before the operation acts (empty:
  // none).
  static void SetAfterCheckHookForTesting(std::function<void()> hook);

  // The most bytes one Unzip may write; 0 restores the default (see Unzip).
  void SetUnzipLimit(uint64_t bytes) { unzip_limit_ = bytes; }

  // The full path a page path names ("/" between components, no trailing "/"; the folder
  // itself as root()), or nothing when refused. Looks at the text only.
  std::optional<std::string> Resolve(const std::string& page_path, Use use) const;

  // The full path when the file or folder exists.
  std::optional<std::string> Exists(const std::string& page_path) const;

  // Deletes a file, or a folder with everything in it. False when the path is refused,
  // does not exist or could not be deleted.
  bool Delete(const std::string& page_path) const;

  // Before a download to |page_path|: with a regular file there, an empty |md5| deletes it;
  // otherwise its lower-case MD5 is compared exactly with |md5|, and a match answers
  // kPresent with the file's full path in |full_path|, a mismatch deletes it.
  Precheck PrepareDownload(const std::string& page_path,
                           const std::string& md5,
                           std::string* full_path) const;

  // Unpacks the archive |zip_page_path| into the folder |target_page_path| (created when
  // missing). Entries whose names are absolute, hold "..", or lead through a link are
  // refused, and a damaged entry's file is removed; such a failed entry does not stop the
  // others. An entry the reader refuses outright (a bad local header, data shared with
  // another entry or running into the next one) ends the unpacking there. Once the
  // entries' total size would pass the unpacking bound (SetUnzipLimit; by default the
  // smaller of 4 GiB and 100 times the archive) or the target's free space, the unpacking
  // stops and removes every file and folder it made. 0 with the target's full path when
  // the archive opened and every entry was written, else -1 with "error".
  int Unzip(const std::string& zip_page_path,
            const std::string& target_page_path,
            std::string* text) const;

  // Test programs only: |hook| runs on the unpacking thread after each entry Unzip has
  // handled (null: none), so that a test can make an unpacking last as long as it needs.
  // Set before any unpacking starts; nothing in the shipped program sets one.
  static void SetEntryHookForTesting(void (*hook)());

  // A read-only descriptor of the file the page path names (close-on-exec, not blocking on
  // a FIFO, no link followed on the way), or -1. The caller closes it and checks its kind.
  int OpenForReading(const std::string& page_path) const;

  // Opens an existing regular file of the folder with the desktop's default program
  // ("xdg-open" with the full path as its one argument). False when nothing was started.
  bool Open(const std::string& page_path) const;

 private:
  bool Split(const std::string& page_path, Use use, std::vector<std::string>* parts) const;
  std::string Join(const std::vector<std::string>& parts) const;

  std::string root_;
  uint64_t unzip_limit_ = 0;
};

}  // namespace pagehost
