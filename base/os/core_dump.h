// A memory dump of another running process: the debugger's core writer (gcore) attaches
// to the process, writes an ELF core file and detaches; the process keeps running.
// Attaching needs ptrace rights: our own child, or a process that named us with
// prctl(PR_SET_PTRACER), or root (Yama ptrace_scope 1).
#pragma once

#include <sys/types.h>

#include <string>

namespace plat {

// Writes the core of |pid| to |path| (written beside it under a temporary name and renamed
// into place), readable by this user only (0600) whatever the umask: it holds the whole
// memory of the process. False when gdb is not installed, the process cannot be attached
// or the file cannot be written; nothing is then left behind. Blocks for the whole dump,
// at most |timeout_ms|.
bool WriteCoreDump(pid_t pid, const std::string& path, int timeout_ms = 60000);

}  // namespace plat
