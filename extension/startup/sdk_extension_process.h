// Serves the channel for the extension program's start-up: makes the channel server with
// the process's context as its delegate, runs it until the channel ends and then ends the
// extensions. Reports go out only while the channel runs; afterwards they are only logged.
#pragma once

#include <string>

class SdkExtensionProcessImpl {
 public:
  // Always 0 (the program's exit code); a channel that cannot be opened is reported.
  static int Startup(const std::string& channel_name, int parent_process_id);
};
