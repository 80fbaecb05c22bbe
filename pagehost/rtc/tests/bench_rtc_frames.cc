// bench_rtc_frames: a vela-peer teacher's 640x360 frames at 30 per second into a real page's
// "onRenderVideoFrame" (pcb_host, the real pagehost, tests/e2e/pages/rtc/frames_bench.html):
// frames per second, the median and 99th percentile of the capture-to-listener latency,
// and the CPU of the page's processes (pcb_host and all its descendants: QtWebEngine's,
// pagehost and, separate, the extension program) over the page's 10 s of counted frames,
// with the engine inside pagehost and in the extension program (pagehost's own channel);
// beside the engine layer's raw push of the same frames (bench_bridge with
// BENCH_BRIDGE_FRAMES=10: 10 s of its 30 fps push), which measures its process tree the
// same way (/proc, user and system time, a steady span). The three runs alternate for
// BENCH_RTC_FRAMES_ROUNDS rounds (default 5), so that all see the same load on a shared
// machine; each mode's CPU per frame is set against the raw push's of its own round, and
// the median of those ratios is the figure. The teacher is another participant: its CPU is
// not counted. The student's own camera runs as in a class, though the page does not
// listen to it: in process its frames stop in pagehost, separate they still cross the
// channel. A third run, separate with the camera off, shows the teacher's frames alone.
// Run by hand under xvfb-run -a from a Release build with -DTUTORLY_BUILD_BENCH=ON.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_bench.h"
#include "platform/velaengine/tests/room_cleanup.h"
#include "tests/support/median.h"
#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts |args| with its output going to /dev/null (the teacher prints a line per frame).
pid_t SpawnQuiet(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

struct Mode {
  const char* name;
  bool separate;
  const char* page;
};

// The process tree's CPU at one moment.
struct CpuMark {
  Clock::time_point when;
  double seconds = 0;
  std::map<std::string, double> by_name;
};

CpuMark MarkCpu(pid_t root) {
  CpuMark mark;
  mark.when = Clock::now();
  mark.seconds = testsupport::ProcessTreeCpuSeconds(root, &mark.by_name);
  return mark;
}

// Marks the CPU of pcb_host's tree when the page's title becomes "MEASURE" (its counted
// frames start) and when it becomes "FIG …" (they end).
class SpanWatch {
 public:
  void operator()(pid_t host, const std::string& record) {
    std::ifstream in(record);
    in.seekg(read_);
    for (std::string line; std::getline(in, line);) {
      if (in.eof())
        break;  // a line still being written: read it again next time
      read_ += static_cast<std::streamoff>(line.size() + 1);
      if (line.find("\"title\":\"MEASURE\"") != std::string::npos && !started_) {
        start_ = MarkCpu(host);
        started_ = true;
      } else if (line.find("\"title\":\"FIG ") != std::string::npos && started_ && !ended_) {
        end_ = MarkCpu(host);
        ended_ = true;
      }
    }
  }
  bool complete() const { return started_ && ended_; }
  double wall() const { return std::chrono::duration<double>(end_.when - start_.when).count(); }
  double cpu() const { return end_.seconds - start_.seconds; }
  // Each program's share of one core over the span, largest first.
  std::vector<std::pair<double, std::string>> Split() const {
    std::vector<std::pair<double, std::string>> split;
    for (const auto& entry : end_.by_name) {
      auto before = start_.by_name.find(entry.first);
      const double used = entry.second - (before == start_.by_name.end() ? 0 : before->second);
      if (used > 0)
        split.emplace_back(used * 100.0 / wall(), entry.first);
    }
    std::sort(split.rbegin(), split.rend());
    return split;
  }

 private:
  std::streamoff read_ = 0;
  bool started_ = false;
  bool ended_ = false;
  CpuMark start_;
  CpuMark end_;
};

struct Figures {
  double fps = 0, p50 = 0, p99 = 0;
  double cpu_percent = 0;  // of one core over the counted span
  double cpu_ms_per_frame = 0;
  std::vector<std::pair<double, std::string>> split;
};

// One run of the page beside a teacher.
bool RunMode(const Mode& mode, Figures* figures) {
  testsupport::TempDir crash;
  pcb_bench::Prepare prepare;
  if (mode.separate) {
    prepare = pcb_bench::SeparateMode;
    setenv("CHROME_CRASHPAD_PIPE_NAME", crash.path().c_str(), 1);
  }
  const pid_t teacher =
      SpawnQuiet({pcb_bench::BuildDir() + "/bin/vela-peer", "--channel", "framebench", "--uid",
                  "teacher", "--env", "2", "--script", "join;wait 120"});
  if (teacher <= 0)
    return false;
  sleep(2);
  SpanWatch span;
  const std::string fig = pcb_bench::RunForFigures(
      pcb_bench::BuildDir() + "/bin/pagehost", TUTORLY_PAGES_DIR, mode.page, prepare,
      [&span](pid_t host, const std::string& record) { span(host, record); });
  unsetenv("CHROME_CRASHPAD_PIPE_NAME");
  kill(teacher, SIGKILL);
  waitpid(teacher, nullptr, 0);
  if (fig.empty() || !span.complete() || span.wall() <= 0)
    return false;
  std::istringstream(fig) >> figures->fps >> figures->p50 >> figures->p99;
  figures->cpu_percent = span.cpu() * 100.0 / span.wall();
  const double frames = figures->fps * span.wall();
  figures->cpu_ms_per_frame = frames > 0 ? span.cpu() * 1000.0 / frames : 0;
  figures->split = span.Split();
  return true;
}

// Runs bench_bridge's 30 fps push for 10 s and prints its figures and split; answers the
// frames per second and per cent of one core, or false.
bool RunRawPush(double* fps, double* cpu_percent) {
  testsupport::PipedChild peer;
  setenv("BENCH_BRIDGE_FRAMES", "10", 1);
  const bool started = peer.Start({pcb_bench::BuildDir() + "/bench/bench_bridge"}, true);
  unsetenv("BENCH_BRIDGE_FRAMES");
  if (!started)
    return false;
  std::string out;
  std::vector<std::string> split;  // its share per program, printed below its figures
  while (peer.ReadStdout(&out, 1000)) {
    for (size_t end; (end = out.find('\n')) != std::string::npos; out.erase(0, end + 1)) {
      const std::string line = out.substr(0, end);
      static const char kPushed[] = "640x360 I420 frames pushed at 30 fps: ";
      if (line.rfind(kPushed, 0) == 0)
        std::sscanf(line.c_str() + sizeof(kPushed) - 1, "%lf fps received, %lf", fps, cpu_percent);
      else if (line.rfind("  ", 0) == 0)
        split.push_back(line);
    }
  }
  if (*fps > 0) {
    std::printf("%-24s %8.2f %14s %14s %12.1f %12.2f\n", "raw push (bench_bridge)", *fps, "-", "-",
                *cpu_percent, *cpu_percent * 10.0 / *fps);
    for (const std::string& line : split)
      std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
  }
  return peer.WaitExit(600000) == 0 && *fps > 0;
}

// The teacher is killed after each run, and a killed member cannot remove its room: the
// rooms of this run's name space go when the bench ends.
class RoomsOfThisRun {
 public:
  explicit RoomsOfThisRun(std::string name_space) : name_space_(std::move(name_space)) {}
  ~RoomsOfThisRun() { velatest::RemoveRoomsOf(name_space_); }

 private:
  std::string name_space_;
};

}  // namespace

int main() {
  // The rooms of this run only; the teacher's camera at 30 frames per second.
  const std::string ns = "framebench" + std::to_string(getpid());
  RoomsOfThisRun rooms(ns);
  setenv("VELA_LB_NS", ns.c_str(), 1);
  setenv("VELA_LB_FPS", "30", 1);
  setenv("VELA_LB_SIZE", "640x360", 1);
  const char* rounds_env = getenv("BENCH_RTC_FRAMES_ROUNDS");
  const int rounds = rounds_env ? std::max(1, atoi(rounds_env)) : 5;
  const Mode modes[] = {{"in process", false, "rtc/frames_bench.html"},
                        {"separate (own channel)", true, "rtc/frames_bench.html"},
                        {"separate, camera off", true, "rtc/frames_bench.html?camera=off"}};
  constexpr size_t kModes = std::size(modes);
  // Per mode, its CPU per frame against the raw push's of the same round.
  std::vector<double> ratios[kModes];
  std::vector<double> fps[kModes];
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d\n%-24s %8s %14s %14s %12s %12s\n", round + 1, "640x360 to the page",
                "fps", "latency p50 ms", "latency p99 ms", "CPU % core", "CPU ms/frame");
    std::fflush(stdout);
    double raw_fps = 0, raw_cpu = 0;
    if (!RunRawPush(&raw_fps, &raw_cpu)) {
      std::fprintf(stderr, "bench_bridge failed\n");
      return 1;
    }
    const double raw_ms_per_frame = raw_cpu * 10.0 / raw_fps;
    for (size_t i = 0; i < kModes; ++i) {
      Figures figures;
      if (!RunMode(modes[i], &figures)) {
        std::fprintf(stderr, "the %s run failed\n", modes[i].name);
        return 1;
      }
      std::printf("%-24s %8.2f %14.1f %14.1f %12.1f %12.2f  (%.2fx the raw push per frame)\n",
                  modes[i].name, figures.fps, figures.p50, figures.p99, figures.cpu_percent,
                  figures.cpu_ms_per_frame, figures.cpu_ms_per_frame / raw_ms_per_frame);
      for (const auto& [share, name] : figures.split) {
        if (share >= 0.1)
          std::printf("    %-20s %5.1f %% of one core\n", name.c_str(), share);
      }
      std::fflush(stdout);
      ratios[i].push_back(figures.cpu_ms_per_frame / raw_ms_per_frame);
      fps[i].push_back(figures.fps);
    }
  }
  for (size_t i = 0; i < kModes; ++i) {
    std::printf("%-24s median %.2f fps, %.2fx the raw push's CPU per frame (rounds:", modes[i].name,
                testsupport::Median(fps[i]), testsupport::Median(ratios[i]));
    for (double ratio : ratios[i])
      std::printf(" %.2fx", ratio);
    std::printf(")\n");
  }
  std::printf(
      "goal: 30 fps in both modes at no more than 1.2x the raw push's CPU (the raw push\n"
      "moves the teacher's frames only, as the camera-off run does)\n");
  return 0;
}
