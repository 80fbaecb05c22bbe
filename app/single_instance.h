// The one-instance rule of the main program and the process walks of the cache-clearing
// start. The instance lock is the platform's named lock (a lock file in the runtime folder,
// dropped by the kernel when its holder ends); a running instance is recognised by its
// main window "TUTORLY". Process walks only ever touch processes of the caller's own user
// that run this program folder's own files (the running program, its pagehost).
// GUI thread, at start-up.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The instance lock's name.
extern const char kSingleInstanceLockName[];

// Takes the instance lock and keeps it for the life of the process. When another process
// holds it: a window "TUTORLY" of another process is brought to the front and this process
// exits with 0. With no such window the holder is given up to 10 s to show one (it may be
// starting) or to let the lock go (it may be ending; the lock is then taken); a holder that
// does neither is hung: every other process of this program file (same user) is killed and
// this process exits with 0 as well. A lock that cannot be made at all (the runtime folder
// is missing, or another user's) is reported on the log and stderr and ends the process
// with 1.
void checkSingleInstance();

// Restores, raises and activates a top-level window (an X11 window id).
void bringWindowToFront(unsigned long window);

// Kills every other process of this user that runs this very program file.
void killSameNameProcesses();

// The base name of the running program.
std::string exeFileName();

// A process found by a walk.
struct SameUserProcess {
  pid_t pid = 0;
  std::string name;
};

// Other processes of the caller's user (the caller excluded) that run one of the program
// files |programs| (paths): the base name matches (case-insensitive) and /proc/<pid>/exe is
// that same file (device and inode). In ascending pid order; |name| is the base name.
std::vector<SameUserProcess> findSameUserProcesses(const std::vector<std::string>& programs);

// The browser's child program of this program folder (the folder's "pagehost").
std::string childProgramPath();

// The folder the cache-clearing start may delete: PageCore's cache path when it is exactly
// one plain component below the data home; empty otherwise (never the data home itself,
// never a folder outside it).
std::string clearCacheFolder(const std::string& cachePath, const std::string& dataHome);

// The cache-clearing start: ends the other instances of this program file and this program
// folder's pagehost processes (each given 1000 ms before it is killed), then deletes PageCore's
// cache folder when every one of them has ended. Reports each step.
void runClearCacheMode();
