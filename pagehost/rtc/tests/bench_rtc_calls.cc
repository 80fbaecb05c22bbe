// bench_rtc_calls: the page-to-extension round trip of the live-class object
// (getAudioPlaybackVolumeAsync to its callback, the engine in the real extension program on
// pagehost's own channel) beside the in-process getAudioPlaybackVolume of the same page and
// the engine layer's synchronous call (App.getVersion), interleaved in the same run, through
// pcb_host and the real pagehost on tests/e2e/pages/rtc/bench_calls.html. Prints medians and
// 99th percentiles. Run by hand under xvfb-run -a from a Release build.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_bench.h"

namespace {

constexpr int kRuns = 5;

struct Figures {
  std::vector<double> median_ms;
  std::vector<double> p99_ms;
};

bool RunOnce(const std::string& page, const pcb_bench::Prepare& prepare, Figures* figures) {
  const std::string text = pcb_bench::RunForFigures(pcb_bench::BuildDir() + "/bin/pagehost",
                                                    TUTORLY_PAGES_DIR, page, prepare);
  std::istringstream words(text);
  double median = 0, p99 = 0;
  if (!(words >> median >> p99))
    return false;
  figures->median_ms.push_back(median);
  figures->p99_ms.push_back(p99);
  return true;
}

}  // namespace

int main() {
  setenv("VELA_LB_NS", ("bench" + std::to_string(getpid())).c_str(), 1);
  testsupport::TempDir crash;
  setenv("CHROME_CRASHPAD_PIPE_NAME", crash.path().c_str(), 1);
  struct Subject {
    const char* name;
    const char* page;
    pcb_bench::Prepare prepare;
    Figures figures;
  } subjects[] = {
      {"extension round trip", "rtc/bench_calls.html#async", pcb_bench::SeparateMode, {}},
      {"in-process volume", "rtc/bench_calls.html#volume", nullptr, {}},
      {"App.getVersion", "rtc/bench_calls.html#getVersion", nullptr, {}},
  };
  if (!pcb_bench::Interleave(
          kRuns, {subjects[0].name, subjects[1].name, subjects[2].name}, [&](size_t i) {
            return RunOnce(subjects[i].page, subjects[i].prepare, &subjects[i].figures);
          }))
    return 1;
  std::printf("%-22s %6s %22s %20s\n", "", "runs", "median of medians ms", "largest p99 ms");
  for (const Subject& s : subjects) {
    std::printf("%-22s %6zu %22.4f %20.4f\n", s.name, s.figures.median_ms.size(),
                pcb_bench::Percentile(s.figures.median_ms, 0.5),
                pcb_bench::Percentile(s.figures.p99_ms, 1.0));
  }
  const double in_process =
      std::max(1e-9, pcb_bench::Percentile(subjects[1].figures.median_ms, 0.5));
  std::printf("extension round trip / in-process volume (median): %.2fx (goal: at most 5x)\n",
              pcb_bench::Percentile(subjects[0].figures.median_ms, 0.5) / in_process);
  return 0;
}
