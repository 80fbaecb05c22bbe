// A child program with pipes to its stdin and from its stdout, and facts about the process
// tree under it read from /proc: for end-to-end tests and benchmarks that drive a program.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class PipedChild {
 public:
  PipedChild() = default;
  // Kills a child still running.
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Starts args[0] with args; its stdout comes to this object when |capture_stdout|.
  bool Start(const std::vector<std::string>& args, bool capture_stdout);
  // Writes |text| to its stdin; false when it could not be written whole.
  bool Send(const std::string& text);
  void CloseStdin();
  // Appends what its stdout has to give within |timeout_ms| to *out; false at its end.
  bool ReadStdout(std::string* out, int timeout_ms);
  // The exit code (128 + signal for a signal) once it ended within |timeout_ms|, else -1.
  int WaitExit(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
};

// The running (not zombie) processes named |name| whose parent is |parent|.
std::set<pid_t> ChildrenNamed(pid_t parent, const std::string& name);

// The arguments |pid| was started with (empty once it is gone).
std::vector<std::string> ProcessArguments(pid_t pid);
// The one child named |name| of |parent| that has kept running unchanged for |settle_ms|
// (so it is past its start-up), or 0 when none settled within |timeout_ms|.
pid_t SettledChildNamed(pid_t parent, const std::string& name, int settle_ms, int timeout_ms);
// |root| and all its descendants (still listed in /proc).
std::vector<pid_t> ProcessTreePids(pid_t root);
// The CPU time (user and system, in seconds) that |root| and all its descendants used so
// far, with the children they waited for; with |by_name| also added up per program name.
double ProcessTreeCpuSeconds(pid_t root, std::map<std::string, double>* by_name = nullptr);
// The proportional set size of |root| and all its descendants, in MB.
double ProcessTreePssMb(pid_t root);

}  // namespace testsupport
