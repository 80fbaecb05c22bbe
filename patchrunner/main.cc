// Entry point of patchrunner, the update worker that patchagent copies and starts:
//   patchrunner --pid=<agent pid> --identity=<queue prefix> ... (seventeen options)
// PATCHRUNNER_ARGV_DUMP=<file> records the arguments; PATCHRUNNER_SCRIPT replaces the
// update by scripted messages (see script_player.h).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/common/json_escape.h"
#include "base/os/named_lock.h"
#include "base/os/process_watch.h"
#include "patchrunner/host_watchdog.h"
#include "patchrunner/package_download.h"
#include "patchrunner/package_install.h"
#include "patchrunner/runner_channel.h"
#include "patchrunner/runner_options.h"
#include "patchrunner/script_player.h"
#include "patchrunner/update_worker.h"

namespace {

void DumpArguments(int argc, char** argv) {
  const char* path = std::getenv("PATCHRUNNER_ARGV_DUMP");
  if (!path || !*path)
    return;
  std::string out = "[";
  for (int i = 0; i < argc; ++i) {
    if (i > 0)
      out += ",";
    plat::AppendJsonString(out, argv[i]);
  }
  out += "]\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

}  // namespace

int main(int argc, char** argv) {
  DumpArguments(argc, argv);
  RunnerOptions options = ParseRunnerOptions(argc, argv);

  // The served process is held by pidfd from the start, so a pid handed out again later
  // is never taken for it.
  int error = 0;
  std::unique_ptr<plat::ProcessWatch> served = plat::ProcessWatch::Open(options.pid, &error);
  if (!served)
    return 0;
  // A second hold on the same process for the watchdog's thread.
  HostWatchdog watchdog(plat::ProcessWatch::Open(options.pid, &error));

  if (options.Silent())
    return UpdateWorker::RunSilent(options);

  RunnerChannel channel(options.pid, static_cast<uint32_t>(getpid()));
  if (!channel.Open(options.identity))
    return 1;
  // Held for the worker's life: the browser host sees from it that an update runs.
  std::unique_ptr<plat::NamedLock> instance = plat::NamedLock::Acquire(options.identity);
  // What a killed download or install left behind goes now, unless another worker of this
  // identity is at work.
  if (instance) {
    RemoveDownloadLeftovers(UpdateWorker::PackagePath());
    RemoveInstallLeftovers(options.exe_path);
  }

  const char* script_value = std::getenv("PATCHRUNNER_SCRIPT");
  const bool scripted = script_value && *script_value;
  if (scripted) {
    std::string script, message;
    if (!LoadScript(script_value, &script, &message)) {
      channel.SendEvent(kEventLog, message);
      return 2;
    }
    int status = PlayScript(script, &channel);
    if (status >= 0)
      return status;
  }
  UpdateWorker worker(options, &channel, scripted);
  return worker.Run(served.get());
}
