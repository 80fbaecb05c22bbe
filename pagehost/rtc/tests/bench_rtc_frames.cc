// bench_rtc_frames: a vela-peer teacher's 640x360 frames at 30 per second into a real page's
// "onRenderVideoFrame" (pcb_host, the real pagehost, tests/e2e/pages/rtc/frames_bench.html):
// frames per second, the median and 99th percentile of the capture-to-listener latency,
// and the CPU of the page's processes (pcb_host and its descendants) over the run, with the
// engine inside pagehost and in the extension program (pagehost's own channel); then the
// engine layer's raw push of the same frames (bench_bridge) in the same run. Run by hand
// under xvfb-run -a from a Release build with -DTUTORLY_BUILD_BENCH=ON.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_bench.h"
#include "tests/support/temp_dir.h"

namespace {

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts |args|; with |quiet| its output goes to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

struct Mode {
  const char* name;
  bool separate;
};

// One run of the page beside a teacher: "<fps> <median> <p99>" and the CPU per cent of one
// core over the page's run (the teacher's own CPU is not counted: it is reaped after).
bool RunMode(const Mode& mode, std::string* figures, double* cpu_percent) {
  testsupport::TempDir crash;
  pcb_bench::Prepare prepare;
  if (mode.separate) {
    prepare = pcb_bench::SeparateMode;
    setenv("CHROME_CRASHPAD_PIPE_NAME", crash.path().c_str(), 1);
  }
  const pid_t teacher = Spawn({pcb_bench::BuildDir() + "/bin/vela-peer", "--channel", "framebench",
                               "--uid", "teacher", "--env", "2", "--script", "join;wait 120"},
                              true);
  if (teacher <= 0)
    return false;
  sleep(2);
  const double cpu_before = ChildCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  *figures = pcb_bench::RunForFigures(pcb_bench::BuildDir() + "/bin/pagehost", TUTORLY_PAGES_DIR,
                                      "rtc/frames_bench.html", prepare);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *cpu_percent = (ChildCpuSeconds() - cpu_before) * 100.0 / wall;
  kill(teacher, SIGKILL);
  waitpid(teacher, nullptr, 0);
  unsetenv("CHROME_CRASHPAD_PIPE_NAME");
  return !figures->empty();
}

}  // namespace

int main() {
  // The rooms of this run only; the teacher's camera at 30 frames per second.
  setenv("VELA_LB_NS", ("framebench" + std::to_string(getpid())).c_str(), 1);
  setenv("VELA_LB_FPS", "30", 1);
  setenv("VELA_LB_SIZE", "640x360", 1);
  const Mode modes[] = {{"in process", false}, {"separate (own channel)", true}};
  std::printf("%-24s %8s %14s %14s %12s\n", "640x360 to the page", "fps", "latency p50 ms",
              "latency p99 ms", "CPU % core");
  for (const Mode& mode : modes) {
    std::string figures;
    double cpu = 0;
    if (!RunMode(mode, &figures, &cpu)) {
      std::fprintf(stderr, "the %s run failed\n", mode.name);
      return 1;
    }
    double fps = 0, p50 = 0, p99 = 0;
    std::istringstream(figures) >> fps >> p50 >> p99;
    std::printf("%-24s %8.2f %14.1f %14.1f %12.1f\n", mode.name, fps, p50, p99, cpu);
  }
  std::printf("goal: 30 fps in both modes at no more than 1.2x the raw push's CPU (below)\n");
  std::fflush(stdout);
  // The peer: the engine layer's raw push of 640x360 frames (bench_bridge's frame figures).
  const pid_t peer = Spawn({pcb_bench::BuildDir() + "/bench/bench_bridge"}, false);
  int status = 0;
  if (peer <= 0 || waitpid(peer, &status, 0) != peer || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_bridge failed\n");
    return 1;
  }
  return 0;
}
