// A crash client for the tests: registers the way the named client does and then faults.
//   crashkit_probe server <ptype or -> [pipe]   registers with the crash server on the pipe
//                                              (default: the tests' own; "-": no "ptype")
//   crashkit_probe ipcpipe <folder>      the child-program client with that folder
// It prints "ready" once registered and faults when a line arrives on stdin.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/common/utf8.h"
#include "platform/crashkit/crashpad_client.h"
#include "platform/crashkit/exception_handler.h"

namespace {

void FaultWhenTold() {
  std::printf("ready\n");
  std::fflush(stdout);
  char line[8];
  if (!std::fgets(line, sizeof(line), stdin))
    return;
  // A fault as the kernel delivers it (a real bad access would trip the sanitizers first).
  raise(SIGSEGV);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const std::string mode = argv[1];
  if (mode == "server") {
    const std::wstring pipe =
        argc > 3 ? plat::Utf8ToWide(argv[3]) : L"\\\\.\\pipe\\CrashkitTests\\Probe";
    crashkit::CustomClientInfo entries = {{L"ProductName", L"probe"}};
    if (std::strcmp(argv[2], "-") != 0)
      entries.emplace_back(L"ptype", plat::Utf8ToWide(argv[2]));
    crashkit::ExceptionHandler handler(
        L"/unused", nullptr, nullptr, nullptr, crashkit::ExceptionHandler::HANDLER_ALL,
        crashkit::ExceptionHandler::MiniDumpNormal, pipe.c_str(), &entries);
    if (!handler.IsOutOfProcess())
      return 3;
    FaultWhenTold();
    return 0;
  }
  if (mode == "ipcpipe") {
    crashkit::CrashpadClient client;
    if (!client.SetHandlerIPCPipe(plat::Utf8ToWide(argv[2])))
      return 3;
    FaultWhenTold();
    return 0;
  }
  return 2;
}
