// Temporary folders for tests: a plain folder, a temporary HOME with every XDG folder
// inside it, and a system root that file-backed machine facts read from (PLAT_SYSROOT).
// Each restores the environment it changed when it goes away.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Path(const std::string& relative) const;
  // Writes a file (creating its folders); returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when missing.
std::string ReadFile(const std::string& path);

// |text| as one word of a shell command (single-quoted): a temporary folder below a TMPDIR
// whose name holds blanks stays one argument.
std::string ShellWord(const std::string& text);

// Sets environment variables for a scope and restores the old values afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// HOME and XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, XDG_DESKTOP_DIR in a temporary folder.
class TempHome {
 public:
  TempHome();
  const std::string& home() const { return dir_.path(); }
  std::string data_home() const { return dir_.Path(".local/share"); }
  std::string state_home() const { return dir_.Path(".local/state"); }
  std::string config_home() const { return dir_.Path(".config"); }
  std::string cache_home() const { return dir_.Path(".cache"); }
  std::string runtime_dir() const { return dir_.Path("run"); }
  std::string desktop_dir() const { return dir_.Path("Desktop"); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// A TempDir that is also $TMPDIR for its lifetime, with its "run" folder as
// $XDG_RUNTIME_DIR. Programs started meanwhile, and fresh copies of this one (death-test
// children), make their temporary folders, files and sockets inside it, so these go with it
// even when those programs end without removing them: killed by a signal, or through exit()
// before their destructors ran.
class TempDirAsTmp {
 public:
  TempDirAsTmp();
  const std::string& path() const { return dir_.path(); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// A fixture tree standing for "/" when the client reads system files (/proc, /sys, /etc);
// sets PLAT_SYSROOT for its lifetime.
class SysRoot {
 public:
  SysRoot();
  const std::string& path() const { return dir_.path(); }
  // Writes e.g. "proc/meminfo" or "/etc/machine-id" inside the root.
  std::string WriteFile(const std::string& system_path, const std::string& content) const;
  std::string MakeDir(const std::string& system_path) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace testsupport
