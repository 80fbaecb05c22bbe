// The crash client of the program's processes: starts the crash-handler process (the
// program itself with "--type=crashpad-handler --handle=0x<pid>") and registers this
// process with it, carrying the product, the version and the process type.
#pragma once

#include <sys/types.h>

#include <string>

// The crash server's pipe; the socket under the runtime folder is named after it.
extern const wchar_t kCrashPipeName[];

class CrashPad_Client {
 public:
  virtual ~CrashPad_Client();
};

// PageCore's cache folder + "/crash", created (0700) on every call.
std::wstring crashDumpFolder();
// With a handle value: starts the handler watching that process and, after the delay,
// registers this process as "browser". With 0: only registers, after the delay.
void launchCrashHandler(const std::wstring& processType, int delayMs, pid_t handleValue);
// Registers this process with the handler (once per process).
void startCrashClient(const std::wstring& dumpFolder, const std::wstring& processType);
void stopCrashClient();
// The process id after "--handle=0x" on a command line; 0 without one.
pid_t crashHandlerWatchedPid(int argc, char** argv);
