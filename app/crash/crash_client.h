// The crash client of the program's processes: starts the crash-handler process (the
// program itself with "--type=crashpad-handler --handle=0x<pid>") and registers this
// process with it, carrying the product, the version and the process type.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/crashkit/client_info.h"

// The crash server's pipe; the socket under the runtime folder is named after it.
extern const wchar_t kCrashPipeName[];

class CrashPad_Client {
 public:
  virtual ~CrashPad_Client();
};

// The client's custom entries, process-wide: "ProductName" "da_rududed", "Version" "3.3.0",
// "ptype" "browser" until a client registers; then the host's product and version and the
// registered process type. A copy, taken under the client's lock.
crashkit::CustomClientInfo crashClientInfo();

// PageCore's cache folder + "/crash", created (0700) on every call. Empty (logged) when
// PageCore has no cache path: then no dump is written.
std::wstring crashDumpFolder();
// With a handle value: starts the handler watching that process and, after the delay,
// registers this process as "browser". With 0: only registers, after the delay. The
// calling thread (the main thread) gets an alternate signal stack here, so that its stack
// overflow is reported although the registration runs on another thread.
void launchCrashHandler(const std::wstring& processType, int delayMs, pid_t handleValue);
// Registers this process with the handler (once per process). No dump folder, no client.
void startCrashClient(const std::wstring& dumpFolder, const std::wstring& processType);
void stopCrashClient();
// Asks the registered handler for a dump of this process now; logs "crash Dump request
// failed" when that fails. Afterwards the "Version" entry reads "1.1". False without a
// registered handler or when no dump was written.
bool requestDump();
// The process id after "--handle=0x" on a command line; 0 without one.
pid_t crashHandlerWatchedPid(int argc, char** argv);
// Writes "Update:" and the text to the debugger output (the crash pair's log lines).
void crashLog(const std::string& text);
