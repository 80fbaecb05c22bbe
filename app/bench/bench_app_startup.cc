// Start-up of the main program against a bare QWebEngineView program, in one run: the time
// from starting each program to its first main-frame load end of the bundled start page, and
// the proportional set size (PSS) of its process tree at that moment. Each run starts from a
// fresh HOME and program folder (the build's defaults, the real pagehost); the two programs
// alternate, after one warm-up run of each. Run on one X server from a Release build:
//   tests/support/x11/with-x11.sh build-rel/bench/bench_app_startup [RUNS]
// The main program is seen to have loaded by its log line "qos event_id=OnBrowserLoadEnd
// url, ..." (written to stderr on every main-frame load end); the bare program prints
// "loadend".
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLoadTimeoutS = 60;

struct Sample {
  double start_ms = -1;
  double pss_mb = -1;
};

// Starts |args| through a shell that execs it with stderr joined to stdout, so that both
// programs are started and read the same way, and waits for |mark| in what it writes.
Sample Measure(const std::vector<std::string>& args, const std::string& mark) {
  Sample sample;
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  testsupport::PipedChild child;
  if (!child.Start(argv, true))
    return sample;
  std::string out;
  const auto deadline = start + std::chrono::seconds(kLoadTimeoutS);
  while (out.find(mark) == std::string::npos && Clock::now() < deadline &&
         child.ReadStdout(&out, 5)) {
  }
  if (out.find(mark) != std::string::npos) {
    sample.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.pss_mb = testsupport::ProcessTreePssMb(child.pid());
  } else {
    std::fprintf(stderr, "%s: no load end within %d s; it wrote:\n%s\n", args[0].c_str(),
                 kLoadTimeoutS, out.c_str());
  }
  // The whole tree goes, so that nothing of this run weighs on the next.
  for (pid_t pid : testsupport::ProcessTreePids(child.pid()))
    kill(pid, SIGKILL);
  child.WaitExit(10000);
  return sample;
}

double Median(std::vector<double> values) {
  values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of one program in a fresh HOME and program folder.
Sample RunOnce(bool main_program) {
  const std::string bin = TUTORLY_BIN;
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  const std::string prog = home.dir().MakeDir("prog");
  env.Set("PLAT_PROGRAM_DIR", prog);
  for (const char* file : {"config.json", "crash_reporter.cfg", "h5/index.html"})
    home.dir().WriteFile(std::string("prog/") + file, testsupport::ReadFile(bin + "/" + file));
  if (symlink((bin + "/pagehost").c_str(), (prog + "/pagehost").c_str()) != 0)
    return {};
  if (main_program)
    return Measure({bin + "/Tutorly_Vararor"}, "event_id=OnBrowserLoadEnd url, msg=");
  return Measure({BARE_WEBENGINE_VIEW_PATH, prog + "/h5/index.html"}, "loadend");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "no DISPLAY: run under tests/support/x11/with-x11.sh\n");
    return 2;
  }
  testsupport::ScopedEnv env;
  env.Set("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.Set("QT_QPA_PLATFORM", "xcb");

  // Warm-up: the files of both programs in the page cache before anything is counted.
  RunOnce(true);
  RunOnce(false);
  std::vector<double> app_ms, app_mb, bare_ms, bare_mb;
  for (int i = 0; i < runs; ++i) {
    const bool app_first = i % 2 == 0;
    Sample first = RunOnce(app_first);
    Sample second = RunOnce(!app_first);
    const Sample& app = app_first ? first : second;
    const Sample& bare = app_first ? second : first;
    app_ms.push_back(app.start_ms);
    app_mb.push_back(app.pss_mb);
    bare_ms.push_back(bare.start_ms);
    bare_mb.push_back(bare.pss_mb);
    std::printf("run %d: Tutorly_Vararor %.0f ms %.1f MB, bare view %.0f ms %.1f MB\n", i + 1,
                app.start_ms, app.pss_mb, bare.start_ms, bare.pss_mb);
    std::fflush(stdout);
  }
  const double am = Median(app_ms), bm = Median(bare_ms);
  const double ap = Median(app_mb), bp = Median(bare_mb);
  std::printf(
      "median start to first load end: Tutorly_Vararor %.0f ms, bare view %.0f ms (%.2fx)\n", am,
      bm, bm > 0 ? am / bm : 0.0);
  std::printf(
      "median process-tree PSS at load end: Tutorly_Vararor %.1f MB, bare view %.1f MB "
      "(%.2fx)\n",
      ap, bp, bp > 0 ? ap / bp : 0.0);
  return am > 0 && bm > 0 ? 0 : 1;
}
