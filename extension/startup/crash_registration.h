// Where the extension program registers with the browser's crash handler, named by the
// pipe the browser puts in CHROME_CRASHPAD_PIPE_NAME. The one call site keeps the crash
// client's details out of start-up.
#pragma once

#include <string>

namespace extension {

// Registers this process with the crash handler behind |pipe_name| and installs the
// client's fault handling. The result is only informative: start-up goes on either way.
bool RegisterCrashHandler(const std::string& pipe_name);

}  // namespace extension
