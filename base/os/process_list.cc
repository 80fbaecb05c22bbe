#include "base/os/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace plat {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The running program file's path; empty when the link cannot be read.
std::string ProgramPath(const std::string& dir) {
  char target[PATH_MAX];
  const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof(target) - 1);
  if (n <= 0)
    return std::string();
  std::string exe(target, static_cast<size_t>(n));
  // A program replaced on disk while it runs reads "path (deleted)".
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() &&
      exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.erase(exe.size() - deleted.size());
  return exe;
}

// The process's entry; its name empty when the process has ended.
ProcessEntry EntryOf(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  ProcessEntry entry;
  entry.pid = pid;
  entry.program = ProgramPath(dir);
  if (!entry.program.empty()) {
    entry.name = BaseName(entry.program);
    return entry;
  }
  std::string cmdline = ReadProcFile(dir + "/cmdline");
  std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (!argv0.empty()) {
    entry.name = BaseName(argv0);
    return entry;
  }
  std::string comm = ReadProcFile(dir + "/comm");
  while (!comm.empty() && comm.back() == '\n')
    comm.pop_back();
  entry.name = comm;
  return entry;
}

}  // namespace

// Reads a /proc file with plain reads: the process may end between the open and the
// read, which then fails with ESRCH; that reads as an empty text, never an exception.
std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::string();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      text.clear();
    break;
  }
  close(fd);
  return text;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
  if (!dir)
    return out;
  while (dirent* entry = readdir(dir.get())) {
    const pid_t pid = PidFromText(entry->d_name);
    if (pid == 0)
      continue;  // not a process's folder
    ProcessEntry process = EntryOf(pid);
    if (process.name.empty())
      continue;  // ended meanwhile
    out.push_back(std::move(process));
  }
  std::sort(out.begin(), out.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

std::vector<std::string> OwnArguments() {
  const std::string all = ReadProcFile("/proc/self/cmdline");
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

long ProcessUid(pid_t pid) {
  std::istringstream status(ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      long uid = -1;
      fields >> uid;
      return uid;
    }
  }
  return -1;
}

std::string ReadProcessCommandLine(pid_t pid) {
  std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

pid_t ParentProcess(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold blanks and parentheses.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos)
    return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat.c_str() + name_end + 1, " %c %ld", &state, &parent) != 2)
    return 0;
  return static_cast<pid_t>(parent);
}

pid_t PidFromText(const char* text) {
  if (!text || *text < '0' || *text > '9')
    return 0;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || pid <= 0 || pid > INT32_MAX)
    return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace plat
