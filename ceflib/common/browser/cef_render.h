// The process-type switch every start of the main program goes through, and the runners
// that hand a child process to the browser engine. The main program asks GetCefProcessType
// before it builds any window; for any type but the browser process it runs
// CefRender::runSubProcess and ends with its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ceflib/common/browser/pagecore_export.h"

enum CefProcessType : int32_t {
  BrowserProcess = 0,          // no "type" switch
  RendererProcess = 1,         // "renderer"
  OtherProcess = 3,            // any other value, an empty one included
  SdkProcess = 4,              // "sdk"
  DmProcess = 5,               // "dm"
  CrashpadHandlerProcess = 6,  // "crashpad-handler"
};

extern "C" {
// The type of this process, from its own command line (argv).
PAGECORE_EXPORT CefProcessType GetCefProcessType();
}

class PAGECORE_EXPORT CefRender {
 public:
  CefRender();
  CefRender& operator=(const CefRender& other);
  CefRender& operator=(CefRender&& other);

  // Run the engine's child-process entry with a client::ClientAppOther; both names are one
  // operation. |instance| is the host's module handle, unused on this system (the engine
  // takes the process's own argv). The child's exit code; 0 when this is no child process.
  int runRender(void* instance);
  int runOther(void* instance);
  // The same without an application object.
  int runSubProcess(void* instance);
};

namespace pagecore {

// The engine layer's set-up that must come before the host builds its application object
// (shared GL contexts for the browser view). The host's first calls into PageCore
// (PageCore_ClearBoostIpcFile, GetCefProcessType) run it; later calls change nothing.
void EarlySetUp();

// The type for a given argv (argv[0] is the program).
CefProcessType ProcessTypeFromArgv(const std::vector<std::string>& argv);

// Finds the first process of this user, in process-table order, whose program is named
// exactly |process_name| and whose command line holds "--type=renderer"; 0 when none.
int FindRendererProcess(const std::string& process_name);

}  // namespace pagecore
