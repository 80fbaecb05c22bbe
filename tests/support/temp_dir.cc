/*
 * Makes temporary folders and environment changes that undo themselves. TempHome, TempDirAsTmp and
 * SysRoot each pair a TempDir with a ScopedEnv declared after it, so the old variables are back
 * before the folder is removed. The environment belongs to the whole process: scopes that set the
 * same variable must end in the reverse order of their start.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace fs = std::filesystem;

namespace {
std::string StripLeadingSlash(const std::string& path) {
  // "/etc/machine-id" becomes "etc/machine-id", and a path of slashes alone becomes empty.
  size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? std::string() : path.substr(start);
}
}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tutorly-test-XXXXXX";
  // mkdtemp writes the final name over the X's in place. If it fails, path_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(pattern.data()))
    path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty())
    return;
  std::error_code ec;
  // Tests may leave folders without write or search rights; give them back first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The rights are added while the iterator stands on a folder, before increment() goes down
    // into it. Links are left out because the change would reach their target, which may lie
    // outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string& relative) const {
  return path_ + "/" + StripLeadingSlash(relative);
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  std::string full = Path(relative);
  std::error_code ec;
  fs::create_directories(fs::path(full).parent_path(), ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::MakeDir(const std::string& relative) const {
  std::string full = Path(relative);
  std::error_code ec;
  fs::create_directories(full, ec);
  return full;
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::string();
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void ScopedEnv::Remember(const std::string& name) {
  // Just the first change of a name saves its value; after two Sets the destructor must bring back
  // what stood before the first. A name that was unset is saved as nullopt and unset again.
  if (saved_.count(name))
    return;
  const char* old = getenv(name.c_str());
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
}

namespace {

// Makes |dir|'s "run" folder, private as a runtime folder must be, $XDG_RUNTIME_DIR.
void UseRuntimeFolderIn(const TempDir& dir, ScopedEnv* env) {
  const std::string runtime = dir.MakeDir("run");
  // create_directories leaves the rights to the umask, so they are narrowed to the owner here.
  chmod(runtime.c_str(), 0700);
  env->Set("XDG_RUNTIME_DIR", runtime);
}

}  // namespace

TempHome::TempHome() {
  env_.Set("HOME", dir_.path());
  env_.Set("XDG_DATA_HOME", dir_.MakeDir(".local/share"));
  env_.Set("XDG_STATE_HOME", dir_.MakeDir(".local/state"));
  env_.Set("XDG_CONFIG_HOME", dir_.MakeDir(".config"));
  env_.Set("XDG_CACHE_HOME", dir_.MakeDir(".cache"));
  UseRuntimeFolderIn(dir_, &env_);
  env_.Set("XDG_DESKTOP_DIR", dir_.MakeDir("Desktop"));
}

TempDirAsTmp::TempDirAsTmp() {
  // dir_ already exists by now, below the earlier TMPDIR; a TempDir made from here on lands inside
  // it.
  env_.Set("TMPDIR", dir_.path());
  UseRuntimeFolderIn(dir_, &env_);
}

SysRoot::SysRoot() {
  env_.Set("PLAT_SYSROOT", dir_.path());
}

std::string SysRoot::WriteFile(const std::string& system_path, const std::string& content) const {
  return dir_.WriteFile(system_path, content);
}

std::string SysRoot::MakeDir(const std::string& system_path) const {
  return dir_.MakeDir(system_path);
}

}  // namespace testsupport
