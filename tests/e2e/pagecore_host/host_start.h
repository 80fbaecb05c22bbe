// The start of a PageCore host in the main program's order, split around the QApplication
// that the host's main() owns:
//   pagecore_host::BeforeApplication();
//   QApplication application(argc, argv);
//   int code = 0;
//   if (pagecore_host::RunIfEngineChild(&code)) return code;
#pragma once

namespace pagecore_host {

// PageCore_ClearBoostIpcFile, PageCore_SendPV and high-DPI scaling on.
void BeforeApplication();
// In an engine child process (a "type" switch): runs it, stores its exit code in *code and
// answers true; in the browser process: false.
bool RunIfEngineChild(int* code);

}  // namespace pagecore_host
