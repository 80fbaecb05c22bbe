#include "extension/startup/crash_registration.h"

#include "ceflib/common/util/events.h"

namespace extension {

bool RegisterCrashHandler(const std::string& pipe_name) {
  // No crash client is linked into this build yet: the process runs without fault
  // handling, and a crash is seen by the browser only as a lost extension.
  util::SCString("RegisterCrashHandler", "no crash client: " + pipe_name);
  return false;
}

}  // namespace extension
