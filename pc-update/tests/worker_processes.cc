/*
 * Walks the numeric entries of /proc and keeps those whose exe link equals the resolved path of
 * the program, leaving out zombies.
 */
#include "pc-update/tests/worker_processes.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

std::vector<pid_t> ProcessesRunning(const std::string& program) {
  std::vector<pid_t> out;
  char resolved[PATH_MAX];
  if (!realpath(program.c_str(), resolved))
    return out;
  DIR* proc = opendir("/proc");
  if (!proc)
    return out;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end)
      continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    char exe[PATH_MAX];
    ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof(exe) - 1);
    if (n <= 0)
      continue;
    exe[n] = '\0';
    if (std::string(exe) != resolved)
      continue;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in stat is in parentheses and may itself hold spaces or ')', so the last ')' is the
    // anchor: in "12 (a) b) Z 1" the state letter Z is two characters after it.
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      continue;
    out.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return out;
}
