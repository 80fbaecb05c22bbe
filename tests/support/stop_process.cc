/*
 * Sends SIGSTOP, then polls the state of each thread listed under /proc/<pid>/task until all of
 * them read as stopped.
 */
#include "tests/support/stop_process.h"

#include <dirent.h>
#include <signal.h>

#include <string>

#include "base/os/process_list.h"
#include "tests/support/poll.h"

namespace testsupport {
namespace {

// The state letter of /proc/<pid>/task/<tid>/stat, after the parenthesised name.
char ThreadState(const std::string& stat_path) {
  const std::string stat = plat::ReadProcFile(stat_path);
  const size_t close = stat.rfind(')');
  // The name may hold parentheses itself, so the last one counts: "12 (a) b) T 1" gives 'T'. An
  // unreadable file gives '\0', which does not pass for stopped.
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool AllThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir)
    return false;
  bool stopped = true;
  int seen = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    ++seen;
    const char state = ThreadState(tasks + "/" + entry->d_name + "/stat");
    stopped = stopped && (state == 'T' || state == 't');
  }
  closedir(dir);
  // An empty listing must not count as a stopped process.
  return stopped && seen > 0;
}

}  // namespace

bool StopProcess(pid_t pid, int timeout_ms) {
  return kill(pid, SIGSTOP) == 0 && PollUntil([pid] { return AllThreadsStopped(pid); }, timeout_ms);
}

}  // namespace testsupport
