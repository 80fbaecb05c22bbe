// Entry point of pagehost, the browser engine's child-process program.
#include "pagehost/bridges/installed_bridges.h"
#include "pagehost/child_process.h"

int main(int argc, char** argv) {
  return pagehost::RunChildProcess(argc, argv, InstallPageBridges, FinishPageBridges);
}
