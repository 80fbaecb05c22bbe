/*
 * Provides the client's folders and whole-file and whole-folder operations on top of POSIX calls.
 * The wide-path functions convert to UTF-8 and rely on narrow helpers: RemoveTree and
 * DeleteContentsAt delete, and CopyOneFile serves both MoveFile and CopyTreeAt. The deleting walks
 * use lstat through IsRealDir, so a link found in a folder is unlinked and its target left alone.
 * PathExists, IsDirectory and GetFileSize use stat instead and describe what a link points to.
 */
#include "ceflib/common/util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "base/girder/md5_hasher.h"
#include "base/os/known_folder.h"
#include "base/os/private_files.h"
#include "base/os/program_dir.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/text_time.h"

namespace util {
namespace {

std::string Narrow(const std::wstring& path) {
  return WideToUtf8(path);
}

bool LStat(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0;
}

bool IsRealDir(const std::string& path) {
  struct stat st;
  return LStat(path, &st) && S_ISDIR(st.st_mode);
}

// Entry names of a folder without "." and ".."; false when it cannot be listed.
bool ListDir(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return false;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names->emplace_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

// Removes a folder tree without following symbolic links: a link is removed as a link.
bool RemoveTree(const std::string& dir) {
  std::vector<std::string> names;
  // The names are collected first, so the listing is closed before entries disappear or the
  // recursion goes deeper. Results for single entries are not looked at: whatever stays behind
  // makes the final rmdir fail, and that is the answer for the whole tree.
  ListDir(dir, &names);
  for (const std::string& name : names) {
    std::string child = dir + "/" + name;
    if (IsRealDir(child))
      RemoveTree(child);
    else
      ::unlink(child.c_str());
  }
  return ::rmdir(dir.c_str()) == 0;
}

bool DeleteTreeAt(const std::string& path) {
  if (!IsRealDir(path))
    return false;
  return RemoveTree(path);
}

// Copies the bytes and permission bits of one file to a name that must not exist yet. The error is
// written just on failure, as an errno value.
bool CopyOneFile(const std::string& from,
                 const std::string& to,
                 int* error,
                 int extra_open_flags = 0) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | extra_open_flags);
  if (in < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  mode_t mode = (::fstat(in, &st) == 0) ? (st.st_mode & 0777) : 0600;
  // O_EXCL refuses an existing target with EEXIST. It also means that the unlink at the end can
  // only concern a file created here. The mode is still narrowed by the process's umask.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    *error = errno;
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n < 0) {
        *error = errno;
        ok = false;
      }
      break;
    }
    // One write may take fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        *error = w < 0 ? errno : EIO;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok)
      break;
  }
  ::close(in);
  // Some file systems report a write error as late as close, so its result counts too. An earlier
  // error is kept rather than overwritten.
  if (::close(out) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  // A partly written target is removed, so a failed copy does not block the next try with EEXIST.
  if (!ok)
    ::unlink(to.c_str());
  return ok;
}

std::string CacheDir() {
  return GetCacheDirA();
}

}  // namespace

std::wstring GetUpdateDir() {
  // The path ends in "/", so callers can append a name directly. The mkdir result is not looked
  // at: an existing folder is the normal case, and the path is returned even if the folder could
  // not be made.
  std::string dir = CacheDir() + "/PatchRunner/";
  ::mkdir(dir.c_str(), 0700);
  return AnsiToWide(dir);
}

std::wstring GetDownloadDir() {
  std::string dir = CacheDir() + "/download/";
  ::mkdir(dir.c_str(), 0700);
  return AnsiToWide(dir);
}

std::string GetLogDir() {
  std::string dir = CacheDir() + "/logs/";
  plat::MakeFolders(dir, 0700);
  return dir;
}

std::wstring GetFontsDir() {
  return GetExeDir() + L"/fonts/";
}

std::string GetFlashPluginPath() {
  return plat::ProgramDir() + "/pepflashplayer.dll";
}

std::string GetFileMd5(const std::wstring& path) {
  if (!PathExists(path))
    return std::string();
  std::ifstream in(Narrow(path), std::ios::binary);
  Md5Hasher hasher;
  hasher.Update(in);
  return hasher.HexDigest();
}

bool WriteFile(const std::string& path, const std::string& text) {
  // A new file is 0600; a replaced one keeps its mode.
  return plat::WriteFileReplacing(path, text, std::nullopt, nullptr);
}

bool PathExists(const std::wstring& path) {
  struct stat st;
  return ::stat(Narrow(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDirectoryW(const std::wstring& path) {
  return IsDirectory(Narrow(path));
}

// An empty file gives 0 as well, so 0 does not tell a missing file from an empty one.
int64_t GetFileSize(const std::wstring& path) {
  if (path.empty())
    return 0;
  struct stat st;
  if (::stat(Narrow(path).c_str(), &st) != 0)
    return 0;
  return static_cast<int64_t>(st.st_size);
}

bool DeleteFile(const std::wstring& path) {
  std::string p = Narrow(path);
  // A link to a folder is no real folder here, so the link itself is unlinked; a real folder is
  // refused.
  if (IsRealDir(p))
    return false;
  return ::unlink(p.c_str()) == 0;
}

bool MoveFile(const std::wstring& from, const std::wstring& to) {
  std::string f = Narrow(from), t = Narrow(to);
  // RENAME_NOREPLACE makes the check for an existing target and the rename one step, so a target
  // created by another process in between is not overwritten.
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // EXDEV means that the two paths lie on different file systems. Other errors, EEXIST among them,
  // are final.
  if (errno != EXDEV)
    return false;
  // Across file systems a file is copied and the original removed; folders do not move.
  struct stat st;
  if (!LStat(f, &st) || !S_ISREG(st.st_mode))
    return false;
  int error = 0;
  // CopyOneFile also refuses an existing target, so the rule holds on this way too. The original
  // is removed after the copy is complete.
  if (!CopyOneFile(f, t, &error))
    return false;
  ::unlink(f.c_str());
  return true;
}

// Each separator is turned into "/" after the folder before it exists. For "a\b/c" the loop makes
// "a", then "a/b", and the code after the loop makes "a/b/c". If a folder cannot be made, the
// function returns at once and later separators keep their form.
void CreateDirectories(std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\')
      continue;
    // A leading "/" has an empty prefix, for which there is nothing to create.
    if (i > 0) {
      std::string prefix = path.substr(0, i);
      struct stat st;
      // EEXIST is accepted because another process may create the folder between stat and mkdir.
      if (::stat(prefix.c_str(), &st) != 0 && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    }
    path[i] = '/';
  }
  // Creates the last part when the path has no separator at its end; otherwise the loop has
  // already made it.
  struct stat st;
  if (!path.empty() && ::stat(path.c_str(), &st) != 0)
    ::mkdir(path.c_str(), 0700);
}

bool DeleteDirectory(const std::wstring& path) {
  return DeleteTreeAt(Narrow(path));
}

bool DeleteFolderFiles(const std::string& path) {
  return DeleteTreeAt(path);
}

namespace {

// Both walks take narrow paths as the file system gives them, so a name that is not
// UTF-8 is used as it is, and neither follows a symbolic link: a link is removed as a link
// and never copied.
int DeleteContentsAt(const std::string& dir, bool recursive) {
  std::vector<std::string> names;
  if (!ListDir(dir, &names))
    return -1;
  for (const std::string& name : names) {
    std::string child = dir + "/" + name;
    if (IsRealDir(child)) {
      // Without recursion the sub-folder's contents stay, and the rmdir below then succeeds just
      // for an empty one.
      if (recursive)
        DeleteContentsAt(child, true);
      ::rmdir(child.c_str());
    } else {
      ::unlink(child.c_str());
    }
  }
  // Reports that the folder could be listed; entries that could not be deleted do not change the
  // result.
  return 0;
}

// The first error ends the walk and is passed up through every level of the recursion. Files
// copied before it stay in the target.
int CopyTreeAt(const std::string& from, const std::string& to) {
  if (!IsDirectory(to) && ::mkdir(to.c_str(), 0700) != 0)
    return errno;
  std::vector<std::string> names;
  if (!ListDir(from, &names))
    return 0;
  for (const std::string& name : names) {
    if (name[0] == '.')
      continue;
    std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat lst;
    // The entry may have vanished since the folder was listed; that is not treated as an error.
    if (!LStat(src, &lst))
      continue;
    if (S_ISDIR(lst.st_mode)) {
      int error = CopyTreeAt(src, dst);
      if (error != 0)
        return error;
      continue;
    }
    // A link could lead anywhere (another user's file, a secret, a circle): not copied.
    if (!S_ISREG(lst.st_mode))
      continue;
    int error = 0;
    // O_NOFOLLOW: a file swapped for a link after the check is not followed either.
    if (!CopyOneFile(src, dst, &error, O_NOFOLLOW)) {
      // ELOOP is how open reports a link under O_NOFOLLOW, so the entry is skipped like the links
      // found by lstat.
      if (error == ELOOP)
        continue;
      return error;
    }
  }
  return 0;
}

}  // namespace

int DeleteDirectoryContents(const std::wstring& path, bool recursive) {
  return DeleteContentsAt(Narrow(path), recursive);
}

int CopyDirectory(const std::wstring& source, const std::wstring& target) {
  return CopyTreeAt(Narrow(source), Narrow(target));
}

// Splits the pattern at its last separator: "logs\*.log" gives the folder "logs" and the glob
// "*.log". With the text "err", a file "app_err.log" then matches. Wildcards work in the last part
// alone, since the folder is opened by its name as written.
bool HasFileNameContaining(const std::wstring& pattern, const std::wstring& text) {
  std::string p = Narrow(pattern);
  for (char& c : p) {
    if (c == '\\')
      c = '/';
  }
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  // A pattern such as "/x*" leaves nothing before its slash and means the root folder.
  if (dir.empty())
    dir = "/";
  std::string glob = slash == std::string::npos ? p : p.substr(slash + 1);
  // fnmatch would demand a dot in the name for "*.*"; as "*" it also takes names without one.
  if (glob == "*.*")
    glob = "*";
  std::string needle = Narrow(text);
  std::vector<std::string> names;
  if (!ListDir(dir, &names))
    return false;
  for (const std::string& name : names) {
    if (::fnmatch(glob.c_str(), name.c_str(), 0) != 0)
      continue;
    struct stat st;
    // stat follows links, so a link to a file counts and a broken one does not.
    if (::stat((dir + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      continue;
    if (name.find(needle) != std::string::npos)
      return true;
  }
  return false;
}

void ClearOldLogs(int days) {
  if (days <= 0)
    days = 7;
  if (days > 30)
    days = 30;
  // A day is taken as 86400 seconds, and the result is then turned into a local calendar day.
  time_t cutoff_time = std::time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm local;
  if (!localtime_r(&cutoff_time, &local))
    return;
  char cutoff[32];
  std::snprintf(cutoff, sizeof(cutoff), "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  std::string log_dir = GetLogDir();
  std::vector<std::string> names;
  if (!ListDir(log_dir, &names))
    return;
  for (const std::string& name : names) {
    // Only the day folders the logger makes: exactly eight digits.
    if (name.size() != 8 || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // With eight digits on both sides, text order is date order. The cutoff day itself is kept:
    // with 7 days on the 20th, the folder of the 13th stays and that of the 12th goes.
    if (name.compare(cutoff) >= 0)
      continue;
    // GetLogDir's result ends in "/", so no separator is added.
    std::string path = log_dir + name;
    if (IsRealDir(path))
      DeleteFolderFiles(path);
  }
}

}  // namespace util
