// A stand-in for the desktop's opener: an "xdg-open" script put first on PATH for the
// scope, which appends each of its arguments in brackets and then a line end to a file.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

class OpenerStub {
 public:
  OpenerStub() : record_(bin_.Path("opened")) {
    const std::string stub = bin_.WriteFile(
        "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record_ +
                        "'\necho >> '" + record_ + "'\n");
    chmod(stub.c_str(), 0755);
    const char* path = getenv("PATH");
    env_.Set("PATH", bin_.path() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // Waits up to |timeout_ms| for the first opener to finish its line; answers all lines.
  std::string WaitForOpened(int timeout_ms) const {
    testsupport::PollUntil(
        [&] { return testsupport::ReadFile(record_).find('\n') != std::string::npos; }, timeout_ms);
    return testsupport::ReadFile(record_);
  }

 private:
  testsupport::TempDir bin_;
  testsupport::ScopedEnv env_;
  std::string record_;
};
