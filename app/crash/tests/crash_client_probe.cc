// A process of the program's kind for the crash tests: registers through the program's
// crash client and then crashes in a chosen way, or asks for a dump of itself.
//   crash_client_probe lock       registers; on a line on stdin faults while the debugger
//                                 output's lock is held
//   crash_client_probe overflow   registers the way the program does (from another thread);
//                                 on a line on stdin overflows the main thread's stack
//   crash_client_probe dump       registers, asks for a dump and prints
//                                 "dump <0|1> version <Version entry>"
// The first two print "ready" once registered.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/crash/crash_client.h"
#include "base/common/utf8.h"
#include "base/os/debug_output.h"

namespace {

// Deep enough to pass any stack limit; the buffer keeps each frame real.
int Recurse(int depth) {
  if (depth < 0)
    return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

bool WaitForLine() {
  std::printf("ready\n");
  std::fflush(stdout);
  char line[8];
  return std::fgets(line, sizeof(line), stdin) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  const std::string mode = argv[1];
  if (mode == "overflow") {
    std::atomic<bool> registered{false};
    plat::SetDebugOutputHook([&](const std::string& text) {
      if (text.find("registe handler success") != std::string::npos)
        registered = true;
    });
    launchCrashHandler(L"renderer", 0, 0);
    while (!registered)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plat::SetDebugOutputHook(nullptr);
    if (WaitForLine())
      return Recurse(0);
    return 0;
  }
  startCrashClient(crashDumpFolder(), L"renderer");
  if (mode == "lock") {
    if (!WaitForLine())
      return 0;
    plat::SetDebugOutputHook([](const std::string&) { raise(SIGSEGV); });
    plat::DebugOutput("fault under the output's lock");
    return 0;
  }
  if (mode == "dump") {
    const bool dumped = requestDump();
    std::wstring version;
    for (const auto& entry : crashClientInfo()) {
      if (entry.name == L"Version")
        version = entry.value;
    }
    std::printf("dump %d version %s\n", dumped ? 1 : 0, plat::WideToUtf8(version).c_str());
    return 0;
  }
  return 2;
}
