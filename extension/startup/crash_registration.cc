#include "extension/startup/crash_registration.h"

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "platform/crashkit/crashpad_client.h"

namespace extension {

bool RegisterCrashHandler(const std::string& pipe_name) {
  // One client for the life of the process: its handlers stay installed.
  static crashkit::CrashpadClient* client = new crashkit::CrashpadClient();
  bool ok = client->SetHandlerIPCPipe(util::AnsiToWide(pipe_name));
  util::SC("RegisterCrashHandler", ok ? "1" : "0");
  return ok;
}

}  // namespace extension
