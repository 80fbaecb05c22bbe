#include "LaunchApp/launcher.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/common/utf8.h"
#include "base/os/process.h"
#include "base/os/process_list.h"
#include "platform/upkeep_wire/launcher_state.h"

namespace {

constexpr size_t kMaxFolderPath = 260;
constexpr size_t kMaxDebugLine = 519;
// How long the desktop gets to answer an open request. Only an answer of success counts
// as a start: an opener still busy after this is not known to have started anything, so
// the next candidate is tried and the other version folder is never deleted on its word.
constexpr int kOpenWaitMs = 5000;

void DebugOutput(const std::string& line) {
  const char* enabled = std::getenv("PLAT_DEBUG_OUTPUT");
  if (enabled && std::string(enabled) == "1")
    std::fputs(line.c_str(), stderr);
}

// The length limit counts characters, as the wide text it was set for does, not UTF-8 bytes.
size_t Characters(const std::string& text) {
  return plat::Utf8ToWide(text).size();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// True when a running process (one this user may look at) runs a program file inside the
// folder |path|: the client of the version before an update, or one of its pagehosts, still
// runs from there.
bool ProgramRunsFrom(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;  // a link goes alone, never what it points to
  char* real = realpath(path.c_str(), nullptr);
  if (!real)
    return false;
  const std::string inside = std::string(real) + "/";
  free(real);
  for (const plat::ProcessEntry& entry : plat::ListProcesses()) {
    if (entry.program.compare(0, inside.size(), inside) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool StartProgram(const std::string& path) {
  plat::SpawnOptions options;
  options.new_session = true;
  int error = 0;
  // posix_spawn reports a failed exec as its result, so success means the program runs.
  if (plat::Process::Spawn(path, {}, options, &error))
    return true;

  options.search_path = true;
  int result = error;
  std::shared_ptr<plat::Process> opener = plat::Process::Spawn("xdg-open", {path}, options, &error);
  if (opener) {
    if (!opener->Wait(kOpenWaitMs)) {
      result = ETIMEDOUT;
    } else {
      const int status = opener->status();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  } else {
    result = error;
  }
  std::string line = "start process [" + path + "] failed(" + std::to_string(result) + ").\n";
  if (line.size() > kMaxDebugLine)
    line.resize(kMaxDebugLine);
  DebugOutput(line);
  return false;
}

bool DeleteFolder(const std::string& launcher_folder, const std::string& path) {
  if (Characters(path) >= kMaxFolderPath)
    return false;
  const std::string inside = launcher_folder + "/";
  if (path.compare(0, inside.size(), inside) != 0 || path.size() == inside.size())
    return false;
  // A version still running (the update was installed while the client ran, and the new
  // version's start only brought that client to the front) keeps its files; a later
  // launch deletes the folder once nothing runs from it.
  if (ProgramRunsFrom(path))
    return false;
  std::error_code ec;
  // remove_all removes a link itself, never what it points to.
  std::filesystem::remove_all(path, ec);
  return !ec;
}

void LaunchMain(const std::string& launcher_folder) {
  LauncherConfig config;

  std::string program_config = launcher_folder + "/main/current/config.json";
  if (!Exists(program_config))
    program_config = launcher_folder + "/main/new/config.json";
  ReadProgramName(program_config, &config.appname);

  const std::string state_file = launcher_folder + "/" + kLauncherStateFile;
  ReadLauncherState(state_file, &config);

  const std::string mid = launcher_folder + config.midpath;
  const std::string first = mid + config.curpath + config.appname;
  const std::string second = mid + config.backpath + config.appname;

  if (Exists(first) && StartProgram(first)) {
    DeleteFolder(launcher_folder, mid + config.backpath);
  } else if (Exists(second) && StartProgram(second)) {
    DeleteFolder(launcher_folder, mid + config.curpath);
    std::swap(config.curpath, config.backpath);
  }
  DebugOutput("================>start:" + first);
  WriteLauncherState(state_file, config);
}
