#include "base/os/process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

extern char** environ;

namespace plat {
namespace {

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int PidfdSendSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The value a variable had before SetOwnEnvironment first set it travels in the environment
// itself, under this prefix: every copy of this code in the process's modules sees it, and
// so do the engine's children, whose own start_environment children get it back. "" means
// the variable was absent, "=VALUE" that it held VALUE.
constexpr char kStartPrefix[] = "TUTORLY_START_ENV_";

// This process's environment with each variable set through SetOwnEnvironment as it was
// before, and without the prefixed copies.
std::vector<std::string> StartEnvironment() {
  const std::string prefix = kStartPrefix;
  std::map<std::string, std::string> originals;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    if (text.compare(0, prefix.size(), prefix) == 0) {
      const size_t equals = text.find('=');
      if (equals != std::string::npos)
        originals[text.substr(prefix.size(), equals - prefix.size())] = text.substr(equals + 1);
    }
  }
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name.compare(0, prefix.size(), prefix) != 0 && originals.count(name) == 0)
      out.push_back(text);
  }
  for (const auto& [name, original] : originals) {
    if (!original.empty())
      out.push_back(name + original);  // original is "=VALUE"
  }
  return out;
}

}  // namespace

void SetOwnEnvironment(const std::string& name, const std::string& value) {
  const std::string keep = kStartPrefix + name;
  if (!getenv(keep.c_str())) {
    const char* before = getenv(name.c_str());
    setenv(keep.c_str(), before ? ("=" + std::string(before)).c_str() : "", 1);
  }
  setenv(name.c_str(), value.c_str(), 1);
}

Process::Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

Process::~Process() {
  if (pidfd_ >= 0)
    close(pidfd_);
}

std::shared_ptr<Process> Process::Spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        int* error) {
  return Spawn(path, args, SpawnOptions(), error);
}

std::shared_ptr<Process> Process::Spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        const SpawnOptions& options,
                                        int* error) {
  if (error)
    *error = 0;
  if (path.empty()) {
    if (error)
      *error = ENOENT;
    return nullptr;
  }
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, whatever this process has installed.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_session)
    flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  // The child gets stdin, stdout and stderr and nothing else. Descriptors this process
  // opened without close-on-exec (sockets of libraries, the engine's pipes, a link socket
  // accepted on another thread a moment ago) would otherwise live on in the child: a peer
  // waiting for their end would wait as long as the child runs, and the child would keep
  // the peers of those descriptors alive after this process is gone.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<std::string> start_environment;
  std::vector<char*> envp;
  char** environment = environ;
  if (options.start_environment) {
    start_environment = StartEnvironment();
    for (std::string& entry : start_environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    environment = envp.data();
  }

  pid_t pid = -1;
  // glibc reports a failed exec (a missing program) as the result.
  int rc = options.search_path
               ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environment)
               : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error)
      *error = rc;
    return nullptr;
  }
  int pidfd = PidfdOpen(pid);  // -1 on old kernels: the unreaped child keeps its pid ours
  return std::shared_ptr<Process>(new Process(pid, pidfd));
}

bool Process::Reap(bool block) {
  if (dead_)
    return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = status;
    dead_ = true;
  } else if (r < 0 && errno == ECHILD) {
    // Somebody else reaped it; the pid is no longer ours to signal.
    dead_ = true;
  }
  return dead_;
}

bool Process::IsRunning() {
  return !Reap(false);
}

bool Process::Wait(int timeout_ms) {
  if (Reap(false))
    return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (pidfd_ >= 0) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left < 0)
        left = 0;
      pollfd p{pidfd_, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(left));
      if (n > 0)
        return Reap(true);
      if (n == 0 || (n < 0 && errno != EINTR))
        return Reap(false);
    }
  }
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reap(false))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Reap(false);
}

bool Process::Kill() {
  if (Reap(false))
    return true;
  int rc = pidfd_ >= 0 ? PidfdSendSignal(pidfd_, SIGKILL) : kill(pid_, SIGKILL);
  if (rc != 0 && errno != ESRCH)
    return false;
  return Reap(true);
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    if (i >= n)
      break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = text[i];
      if (!quoted && (c == ' ' || c == '\t'))
        break;
      if (c == '\\') {
        size_t count = 0;
        while (i < n && text[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && text[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace plat
