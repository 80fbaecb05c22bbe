/*
 * Runs a program with pipes on its stdin and, if asked, its stdout, and measures process trees
 * from /proc. Start makes the pipes and forks; the parent's pipe ends and the pid then stay in the
 * object until WaitExit reaps the child or the destructor kills it. The tree functions work on a
 * snapshot that maps each pid to its name, state, parent and CPU ticks, and find descendants by
 * following the parent links in it.
 */
#include "tests/support/piped_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "base/os/process_list.h"
#include "tests/support/poll.h"

namespace testsupport {
namespace {

struct ProcStat {
  std::string name;
  char state = 0;
  pid_t parent = 0;
  // User and system time so far, its children's that it waited for included (so a
  // process that ends inside a measured span keeps counting).
  long long cpu_ticks = 0;
};

std::map<pid_t, ProcStat> ReadProcStats() {
  std::map<pid_t, ProcStat> stats;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0)
      continue;
    const std::string text = plat::ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
    // The name can itself hold spaces and parentheses, so it runs from the first '(' to the last
    // ')': "7 (a) b) S 1" gives "a) b", and the fields are parsed after that.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    ProcStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    int parent = 0;
    unsigned long long user = 0, system = 0;
    long long children_user = 0, children_system = 0;
    // state, parent, then group, session, terminal, its group, flags, four fault counts,
    // its own times and those of its children already waited for.
    if (sscanf(text.c_str() + close + 1,
               " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &stat.state,
               &parent, &user, &system, &children_user, &children_system) != 6)
      continue;
    stat.parent = parent;
    stat.cpu_ticks = static_cast<long long>(user + system) + children_user + children_system;
    stats[pid] = stat;
  }
  if (proc)
    closedir(proc);
  return stats;
}

}  // namespace

PipedChild::~PipedChild() {
  CloseStdin();
  if (stdout_ >= 0)
    close(stdout_);
  // pid_ is 0 once WaitExit has reaped the child, whose pid may by then belong to another process,
  // and -1 after a failed fork, where kill would signal every process it may.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool PipedChild::Start(const std::vector<std::string>& args, bool capture_stdout) {
  int to_child[2], from_child[2] = {-1, -1};
  if (pipe(to_child) != 0 || (capture_stdout && pipe(from_child) != 0))
    return false;
  // Built before the fork: the forked copy of this many-threaded process only makes
  // async-signal-safe calls (an allocation there can wait forever on a lock another thread
  // held at the fork).
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], STDIN_FILENO);
    if (capture_stdout)
      dup2(from_child[1], STDOUT_FILENO);
    // The child must not keep the write end of its own stdin, or it would never see end of file
    // there. Pipe ends that were not made are -1.
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
      if (fd >= 0)
        close(fd);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails; WaitExit then answers 127.
    _exit(127);
  }
  close(to_child[0]);
  stdin_ = to_child[1];
  if (capture_stdout) {
    // While the parent held this write end, ReadStdout could never reach the end of the stream.
    close(from_child[1]);
    stdout_ = from_child[0];
  }
  return pid_ > 0;
}

bool PipedChild::Send(const std::string& text) {
  return stdin_ >= 0 &&
         write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void PipedChild::CloseStdin() {
  if (stdin_ >= 0)
    close(stdin_);
  stdin_ = -1;
}

bool PipedChild::ReadStdout(std::string* out, int timeout_ms) {
  if (stdout_ < 0)
    return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(stdout_, &set);
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // A timeout is not the end: the answer is true with *out unchanged.
  if (select(stdout_ + 1, &set, nullptr, nullptr, &tv) <= 0)
    return true;
  char buffer[4096];
  const ssize_t n = read(stdout_, buffer, sizeof(buffer));
  if (n <= 0)
    return false;
  out->append(buffer, static_cast<size_t>(n));
  return true;
}

int PipedChild::WaitExit(int timeout_ms) {
  int status = 0;
  // WNOHANG lets the poll give up in time; pid_ then stays set, so a later call or the destructor
  // can still reap the child.
  if (pid_ <= 0 || !PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms))
    return -1;
  pid_ = 0;
  // A child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::set<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::set<pid_t> out;
  for (const auto& entry : ReadProcStats()) {
    if (entry.second.name == name && entry.second.parent == parent && entry.second.state != 'Z')
      out.insert(entry.first);
  }
  return out;
}

std::vector<std::string> ProcessArguments(pid_t pid) {
  const std::string text = plat::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends with a NUL, so "a\0\0b\0" gives "a", an empty string and "b".
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  return args;
}

pid_t SettledChildNamed(pid_t parent, const std::string& name, int settle_ms, int timeout_ms) {
  std::set<pid_t> seen;
  bool settled = false;
  PollUntil(
      [&] {
        std::set<pid_t> now = ChildrenNamed(parent, name);
        // Settling takes two looks in a row that find the same single pid. The first look never
        // settles, as seen is still empty, and a restarted child has a new pid, which starts the
        // wait again.
        settled = now.size() == 1 && now == seen;
        seen = now;
        if (!settled)
          usleep(static_cast<useconds_t>(settle_ms) * 1000);
        return settled;
      },
      timeout_ms);
  return settled ? *seen.begin() : 0;
}

namespace {

// The processes of |stats| that are |root| or descend from it.
std::vector<pid_t> TreeOf(const std::map<pid_t, ProcStat>& stats, pid_t root) {
  std::vector<pid_t> found;
  for (const auto& entry : stats) {
    pid_t pid = entry.first;
    // Climbs from each process towards root: with root 10, pid 30 under 20 under 10 is found in
    // two steps. A parent absent from the snapshot ends the climb with 0, and the 64 steps bound
    // it.
    for (int depth = 0; pid > 1 && pid != root && depth < 64; ++depth) {
      auto it = stats.find(pid);
      pid = it == stats.end() ? 0 : it->second.parent;
    }
    if (pid == root)
      found.push_back(entry.first);
  }
  return found;
}

}  // namespace

std::vector<pid_t> ProcessTreePids(pid_t root) {
  return TreeOf(ReadProcStats(), root);
}

double ProcessTreeCpuSeconds(pid_t root, std::map<std::string, double>* by_name) {
  // One snapshot serves both the tree and the figures, so stats.at finds every pid that TreeOf
  // returns.
  const std::map<pid_t, ProcStat> stats = ReadProcStats();
  // Ticks per second: at 100, a process with 250 ticks adds 2.5 seconds.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (pid_t pid : TreeOf(stats, root)) {
    const ProcStat& stat = stats.at(pid);
    total += stat.cpu_ticks / tick;
    if (by_name)
      (*by_name)[stat.name] += stat.cpu_ticks / tick;
  }
  return total;
}

double ProcessTreePssMb(pid_t root) {
  double kb = 0;
  for (pid_t pid : ProcessTreePids(root)) {
    std::istringstream rollup(plat::ReadProcFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
      // The colon keeps out lines such as "Pss_Anon:", which are parts of the same total.
      if (line.rfind("Pss:", 0) == 0)
        kb += atof(line.c_str() + 4);
    }
  }
  return kb / 1024.0;
}

}  // namespace testsupport
