// A host process for the update agent's tests:
//   patchagent_test_host <config file> <marker file> <worker program> restart|hold|download
// It starts the agent with the configuration and waits for its worker's hello. "restart"
// then kills that worker while it is idle and starts a new one with a download command;
// "hold" keeps it; "download" has it download and appends the code and text of every
// event the agent reports to "<marker file>.events", a line each. Then it writes the
// marker and waits to be killed.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "pc-update/patchagent.h"
#include "pc-update/tests/worker_processes.h"

namespace {

std::atomic<bool> g_hello{false};
std::string g_events_path;

void OnEvent(void*, int32_t code, const char* text) {
  if (!g_events_path.empty())
    std::ofstream(g_events_path, std::ios::app) << code << " " << (text ? text : "") << "\n";
  if (code == EVENT_WORKER_INITED)
    g_hello = true;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    return 2;
  const std::string mode = argv[4];
  const bool restart = mode == "restart";
  if (mode == "download")
    g_events_path = std::string(argv[2]) + ".events";
  std::ifstream in(argv[1]);
  std::stringstream config;
  config << in.rdbuf();
  const std::string worker_program = argv[3];
  if (InitSdk(config.str().c_str(), nullptr, &OnEvent) != 0)
    return 3;
  if (!WaitFor([] { return g_hello.load(); }))
    return 4;
  if (restart) {
    std::vector<pid_t> first = ProcessesRunning(worker_program);
    if (first.size() != 1)
      return 5;
    kill(first[0], SIGKILL);
    WaitFor([] { return !IsWorking(); });
    ExcuteWork(10, nullptr);
  }
  if (mode == "download" && ExcuteWork(10, nullptr) != 0)
    return 6;
  std::ofstream(argv[2]) << "restarted\n";
  while (true)
    pause();
}
