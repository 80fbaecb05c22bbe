// bench_bridges_dev: 640x360 camera frames at 30 fps from the Dev object (libtarn.so's fake
// camera, the frame cache, the engine layer's frame path) to a real page, beside the engine
// layer's raw frame push (its test renderer's startFrames, the push bench_bridge measures) of
// the same frames, in the same run: frames the page received per second and the CPU share
// (pcb_host and all its descendants: QtWebEngine's processes and the pagehost) while frames
// flow. Also the frame cache's PutFrame beside a plain memcpy of the same three planes.
// Runs through pcb_host on tests/e2e/pages/bridges_dev/bench.html; run by hand under
// xvfb-run -a from a Release build (build-rel).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pagehost/bridges/i420_frame_cache.h"
#include "tests/support/bin_path.h"
#include "tests/support/median.h"
#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

constexpr int kRuns = 3;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// The text after |prefix| in the record's first title that starts with it, or nothing.
bool FindTitle(const std::string& record_path, const std::string& prefix, std::string* rest) {
  std::ifstream in(record_path);
  std::string line;
  const std::string key = "\"title\":\"" + prefix;
  while (std::getline(in, line)) {
    const size_t at = line.find(key);
    if (at == std::string::npos)
      continue;
    const std::string tail = line.substr(at + key.size());
    *rest = tail.substr(0, tail.find('"'));
    return true;
  }
  return false;
}

bool WaitForTitle(const std::string& record, const std::string& prefix, std::string* rest) {
  for (int i = 0; i < 3000; ++i) {
    if (FindTitle(record, prefix, rest))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Figures {
  std::vector<double> fps;
  std::vector<double> cpu;  // share of one core
};

bool RunOnce(const std::string& pagehost, Figures* figures) {
  testsupport::TempDir out;
  testsupport::TempDir program;
  program.WriteFile("config.json", R"({"version":"1.0.0","app":"bench"})");
  const std::string record = out.Path("record.jsonl");
  std::vector<std::string> args = {testsupport::BinPath("../tests/pcb_host"),
                                   "--pagehost=" + pagehost,
                                   "--pages=" TUTORLY_PAGES_DIR,
                                   "--page=bridges_dev/bench.html",
                                   "--record=" + record,
                                   "--program-dir=" + program.path(),
                                   "--timeout-s=40"};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  std::string rest;
  bool ok = WaitForTitle(record, "RUNNING", &rest);
  const double cpu_before = testsupport::ProcessTreeCpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  ok = ok && WaitForTitle(record, "FPS ", &rest);
  const double cpu_after = testsupport::ProcessTreeCpuSeconds(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = 0;
  ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  if (!ok)
    return false;
  figures->fps.push_back(std::atof(rest.c_str()));
  figures->cpu.push_back((cpu_after - cpu_before) / wall);
  return true;
}

// Microseconds per 640x360 frame: the cache's PutFrame, and memcpy of the same planes into
// buffers kept from frame to frame. The best of several rounds, each alternating the two, so
// that other load on the machine shows as little as possible.
void MeasurePutFrame() {
  constexpr int kRounds = 9;
  constexpr int kFrames = 500;
  const size_t y_size = kWidth * kHeight;
  const size_t c_size = y_size / 4;
  std::vector<uint8_t> y(y_size, 16), u(c_size, 128), v(c_size, 128);
  std::vector<uint8_t> y_copy(y_size), u_copy(c_size), v_copy(c_size);
  I420FrameCache cache;
  using Clock = std::chrono::steady_clock;
  double put_us = 1e9;
  double copy_us = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      y[0] = static_cast<uint8_t>(i);
      cache.PutFrame(y.data(), u.data(), v.data(), kWidth, kWidth / 2, kWidth / 2, kWidth, kHeight,
                     i);
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      y[0] = static_cast<uint8_t>(i);
      std::memcpy(y_copy.data(), y.data(), y_size);
      std::memcpy(u_copy.data(), u.data(), c_size);
      std::memcpy(v_copy.data(), v.data(), c_size);
    }
    const auto t2 = Clock::now();
    put_us = std::min(put_us, std::chrono::duration<double, std::micro>(t1 - t0).count() / kFrames);
    copy_us =
        std::min(copy_us, std::chrono::duration<double, std::micro>(t2 - t1).count() / kFrames);
  }
  std::printf(
      "PutFrame 640x360 (best of %d rounds): %.2f us per frame; peer memcpy of the three "
      "planes: %.2f us (%.2fx); checksum %d\n",
      kRounds, put_us, copy_us, put_us / std::max(1e-9, copy_us),
      cache.GetFrame()->y[0] + y_copy[0]);
}

}  // namespace

int main() {
  MeasurePutFrame();
  struct Subject {
    const char* name;
    std::string pagehost;
    Figures figures;
  } subjects[] = {
      {"raw push (engine layer)", testsupport::BinPath("../tests/cefshim_test_renderer"), {}},
      {"Dev camera capture", testsupport::BinPath("pagehost"), {}},
  };
  // Interleaved, so both see the same machine load.
  for (int run = 0; run < kRuns; ++run) {
    for (Subject& subject : subjects) {
      if (!RunOnce(subject.pagehost, &subject.figures)) {
        std::fprintf(stderr, "run %d of %s failed\n", run, subject.name);
        return 1;
      }
    }
  }
  std::printf("640x360 I420 frames at 30 fps to a page (median of %d runs of 5 s):\n", kRuns);
  for (const Subject& s : subjects) {
    std::printf("  %-26s %5.1f fps received, %5.1f %% of one core\n", s.name,
                testsupport::Median(s.figures.fps), testsupport::Median(s.figures.cpu) * 100);
  }
  std::printf("Dev capture CPU / raw push CPU: %.2fx (goal: 30 fps within 1.20x)\n",
              testsupport::Median(subjects[1].figures.cpu) /
                  std::max(1e-9, testsupport::Median(subjects[0].figures.cpu)));
  return 0;
}
