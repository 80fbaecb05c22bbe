// The engine's log file (CefSettings.log_file): while open, every LOG line of the process
// is appended there instead of stderr; a line the file cannot take (a full disk) still goes
// to stderr. Any thread.
#pragma once

#include <string>

namespace cefshim {

// Opens |path| for appending (the folder must exist) and sends the log there; false, with
// the log left on stderr, when it cannot be opened. An empty path does nothing.
bool OpenEngineLogFile(const std::string& path);
// Sends the log back to stderr and closes the file.
void CloseEngineLogFile();

}  // namespace cefshim
