// The crash client half that child programs use when their parent names a crash folder
// (through CHROME_CRASHPAD_PIPE_NAME): on a fatal signal it writes "<folder>/<pid>.crash"
// (pid, signal, time, process type) and lets the process end with the signal, so the
// parent sees that its child crashed.
#pragma once

#include <string>

namespace crashkit {

class CrashpadClient {
 public:
  // Keeps the folder, installs the fatal-signal handlers and returns true; false for an
  // empty or relative folder name.
  bool SetHandlerIPCPipe(const std::wstring& ipc_pipe);
};

}  // namespace crashkit
