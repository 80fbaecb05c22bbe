/*
 * Works out folder paths from environment variables, falling back to the password database and to
 * fixed names below the home folder. knownFolder picks the rule for each folder. The data, state
 * and programs rules go through XdgOr, which needs Home only when its variable holds no absolute
 * path. MakeFolders creates folders on request, except that the runtime folder is made and checked
 * at each call.
 */
#include "base/os/known_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/os/program_dir.h"

namespace plat {
namespace {

const char kAppFolderName[] = "Tutorly_Vararor";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string StripTrailingSlashes(std::string path) {
  // The size check keeps "/" itself from becoming an empty path.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string Home() {
  std::string home = Env("HOME");
  if (!home.empty())
    return StripTrailingSlashes(home);
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  // A user without an entry is not an error: the call returns 0 and leaves result null, so both
  // are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return StripTrailingSlashes(result->pw_dir);
  return std::string();
}

// XDG base folders must be absolute; a relative value is ignored as the XDG rules say.
std::string XdgOr(const char* name, const std::string& fallback_below_home) {
  std::string value = Env(name);
  if (!value.empty() && value.front() == '/')
    return StripTrailingSlashes(value);
  std::string home = Home();
  if (home.empty())
    return std::string();
  return home + "/" + fallback_below_home;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" in $XDG_CONFIG_HOME/user-dirs.dirs.
std::string DesktopFromUserDirs() {
  std::string config = XdgOr("XDG_CONFIG_HOME", ".config");
  if (config.empty())
    return std::string();
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    // In a file with CRLF line ends the '\r' would otherwise hide the closing quote.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.compare(0, key.size(), key) != 0)
      continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0)
      value = Home() + value.substr(5);
    // A value that is still not absolute is passed over, and a later line with the key may answer
    // instead.
    if (!value.empty() && value.front() == '/')
      return StripTrailingSlashes(value);
  }
  return std::string();
}

std::string RuntimeFolder() {
  std::string base = Env("XDG_RUNTIME_DIR");
  std::string path;
  if (!base.empty() && base.front() == '/') {
    path = StripTrailingSlashes(base) + "/" + kAppFolderName;
    MakeFolders(path, 0700);
  } else {
    // The result of mkdir is not needed: the folder often exists already, and the check below
    // decides either way.
    path = std::string("/tmp/") + kAppFolderName + "-" + std::to_string(getuid());
    ::mkdir(path.c_str(), 0700);
  }
  // /tmp is shared: only a real folder of ours, not a link or someone else's, will do.
  struct stat st;
  // lstat reports a link as a link, so one fails S_ISDIR even when it leads to a folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return std::string();
  return path;
}

}  // namespace

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty())
    return false;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // For "/a/b" the prefixes are "/a" and then "/a/b": starting at pos + 1 skips the leading
    // slash, and npos makes the last prefix the whole path.
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (prefix.empty())
      continue;
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0)
      continue;
    // EEXIST is no failure: another process may have made the folder since the stat above.
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st;
  // A plain file in the folder's place passes the loop and is caught here.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string knownFolder(KnownFolder which, bool create) {
  std::string path;
  switch (which) {
    case KnownFolder::kHome:
      return Home();
    case KnownFolder::kProgram:
      return ProgramDir();
    case KnownFolder::kRoamingAppData:
      path = XdgOr("XDG_DATA_HOME", ".local/share");
      break;
    case KnownFolder::kLocalAppData:
      path = XdgOr("XDG_STATE_HOME", ".local/state");
      break;
    case KnownFolder::kDesktop: {
      std::string env = Env("XDG_DESKTOP_DIR");
      if (!env.empty() && env.front() == '/')
        path = StripTrailingSlashes(env);
      else
        path = DesktopFromUserDirs();
      if (path.empty()) {
        std::string home = Home();
        if (!home.empty())
          path = home + "/Desktop";
      }
      break;
    }
    case KnownFolder::kPrograms: {
      std::string data = XdgOr("XDG_DATA_HOME", ".local/share");
      if (!data.empty())
        path = data + "/applications";
      break;
    }
    case KnownFolder::kRuntime:
      return RuntimeFolder();
    case KnownFolder::kTemp: {
      std::string tmp = Env("TMPDIR");
      if (tmp.empty() || tmp.front() != '/')
        tmp = "/tmp";
      return StripTrailingSlashes(tmp) + "/";
    }
  }
  // A failed creation does not change the answer, so a path returned here is no proof that the
  // folder exists.
  if (create && !path.empty())
    MakeFolders(path, 0700);
  return path;
}

}  // namespace plat
