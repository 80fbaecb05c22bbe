// Starting, watching and ending other programs (the extension program, linkfix), the
// named-mutex probe of the update driver, and the shortcut rename after an update.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Process;
}

namespace util {

// A started program. The caller owns it; EndProcess ends and releases it.
using ProcessHandle = std::shared_ptr<plat::Process>;

// Starts the program with the parameter text split into arguments by the Windows
// command-line rules. An empty path gives none; a failed start is reported under
// "StartProcess" as "errorCode:" and errno (2 for a missing program).
ProcessHandle StartProcess(const std::string& path, const std::string& parameters);
// The same without a report. The program runs with this user's rights: nothing here
// asks for more.
ProcessHandle RunElevated(const std::wstring& path, const std::wstring& parameters);
// Whether the process still runs; an ended child of ours is reaped here.
bool IsProcessExists(const ProcessHandle& handle);
// Ends the process (SIGKILL through its pidfd, then reaped) and releases the handle;
// reports "EndProcess" "fail" when that fails.
void EndProcess(ProcessHandle& handle);
// Whether a process holds the named mutex.
bool IsMutexExists(const std::string& name);

}  // namespace util

// The shortcut rename after an update: when a desktop entry's name holds the old name and
// linkfix is in the program folder, starts linkfix with
// "--old_shortcut=<old>--new_shortcut=<config title>" and waits for it at most 3 s.
// Runs on a worker loop of its own; returns at once.
void DeleteOldShortcut();
// The same step on the calling thread (the worker loop's task).
void DeleteOldShortcutNow();

// The fixed name of the shortcut the update replaces.
extern const char kOldShortcutName[];
