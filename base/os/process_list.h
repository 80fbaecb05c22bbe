// The machine's running processes as the process table shows them, and another process's
// command line, and this process's own arguments. Used to find a child process by its program name
// and role (the renderer dump). Reads the live /proc: these are facts about running processes, not
// fixture data.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat {

struct ProcessEntry {
  pid_t pid = 0;
  // Base name of the program (/proc/PID/exe), else of argv[0], else the kernel's comm.
  std::string name;
  // The program file's path (/proc/PID/exe, without the " (deleted)" of a file replaced
  // while it runs); empty when it cannot be read (another user's process, a kernel thread).
  std::string program;
};

// Every process, in ascending pid order (the table's own order). Processes that end while
// the table is read are left out.
std::vector<ProcessEntry> ListProcesses();

// A /proc file's text, read with plain reads; empty when it cannot be read. A process that
// ends while its file is read makes the read fail (ESRCH), where a std::ifstream would throw.
std::string ReadProcFile(const std::string& path);

// This process's arguments as the kernel holds them (/proc/self/cmdline), argv[0] first.
std::vector<std::string> OwnArguments();

// The process's arguments joined by single blanks; empty when it cannot be read (the
// process is gone, belongs to someone else and is hidden, or is a kernel thread).
std::string ReadProcessCommandLine(pid_t pid);

// The process's parent ("PPid", the fourth field of /proc/<pid>/stat); 0 when it cannot be
// read (the process is gone).
pid_t ParentProcess(pid_t pid);

// The process id |text| writes in decimal digits alone; 0 when it writes none (a sign, a
// blank, other characters, 0 or a number past a pid's range).
pid_t PidFromText(const char* text);

// The process's real user id ("Uid:" of /proc/<pid>/status); -1 when it cannot be read.
// The process table holds every user's processes: whoever looks for one of its own checks
// this.
long ProcessUid(pid_t pid);

}  // namespace plat
