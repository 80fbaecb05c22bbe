// Child processes and other processes of the machine: start with posix_spawn, watch and
// end through a pidfd (a bare pid can be reused once the process is reaped), and split a
// Windows-style parameter text into argv.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct SpawnOptions {
  bool search_path = false;  // look a name without "/" up in PATH
  bool new_session = false;  // start the program in a session of its own
  // The child gets the environment this process was started with: each variable set
  // through SetOwnEnvironment has its earlier value again, or is absent if it had none.
  // For children that are not part of this process's own engine: a fresh start of the
  // program, or another program.
  bool start_environment = false;
};

// Sets an environment variable that this process and the children of its own engine read
// (engine flags, a debugging address), and keeps the value it had before for the children
// started with SpawnOptions::start_environment (also from the engine's children, which
// inherit the kept value). Call it where setenv would be called; not thread-safe, as setenv.
void SetOwnEnvironment(const std::string& name, const std::string& value);

// A started program: {pid, pidfd}. Once the process is known to have ended and has been
// reaped, the handle is marked dead and never signals that pid again.
class Process {
 public:
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts path with args (argv[0] is the path). stdin, stdout and stderr are inherited;
  // no other descriptor is.
  // Null on failure, with errno's value in *error (ENOENT for a missing program).
  static std::shared_ptr<Process> Spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        int* error);
  static std::shared_ptr<Process> Spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        const SpawnOptions& options,
                                        int* error);

  pid_t pid() const { return pid_; }
  // Still running. Our own child is reaped here once it has ended.
  bool IsRunning();
  // Waits at most timeout_ms for the end (reaping it); true when it has ended.
  bool Wait(int timeout_ms);
  // SIGKILL through the pidfd, then reaps. True when the process is gone afterwards.
  bool Kill();
  // Exit status as waitpid gives it, -1 until reaped.
  int status() const { return status_; }
  // Readable once the process has ended; -1 where the kernel has no pidfds. Owned here.
  int pidfd() const { return pidfd_; }

 private:
  Process(pid_t pid, int pidfd);
  bool Reap(bool block);

  pid_t pid_;
  int pidfd_;
  bool dead_ = false;
  int status_ = -1;
};

// Splits a parameter text by the Windows command-line rules: blanks and tabs separate;
// double quotes group; 2n backslashes before a quote give n and the quote toggles,
// 2n+1 give n and a literal quote; "" inside quotes is a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace plat
