// The crash-handler process for the tests: what the program runs when started with
// "--type=crashpad-handler --handle=0x<pid>".
#include "app/crash/crash_client.h"
#include "app/crash/crash_server.h"

int main(int argc, char** argv) {
  return runCrashServer(argc, argv, crashHandlerWatchedPid(argc, argv));
}
