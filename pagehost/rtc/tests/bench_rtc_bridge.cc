// bench_rtc_bridge: a synchronous call of the live-class object (muteLocalAudioStream, the
// engine inside pagehost) beside App.getVersion, 2,000 calls a run, and the time from an
// engine event's cause (join, leave) to the page's listener, in the same run, through
// pcb_host and the real pagehost on tests/e2e/pages/rtc/bench.html. Prints medians and
// 99th percentiles. Run by hand under xvfb-run -a from a Release build.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_bench.h"

namespace {

constexpr int kRuns = 5;

// Per run: the median and 99th percentile of its 2,000 calls; the event times of all runs.
struct Figures {
  std::vector<double> call_median_ms;
  std::vector<double> call_p99_ms;
  std::vector<double> event_ms;
};

// Reads "<call median> <call p99> | <events>" of one run.
bool RunOnce(const std::string& page, Figures* figures) {
  const std::string text =
      pcb_bench::RunForFigures(pcb_bench::BuildDir() + "/bin/pagehost", TUTORLY_PAGES_DIR, page);
  std::istringstream words(text);
  double median = 0, p99 = 0;
  std::string word;
  if (!(words >> median >> p99 >> word) || word != "|")
    return false;
  figures->call_median_ms.push_back(median);
  figures->call_p99_ms.push_back(p99);
  while (words >> word)
    figures->event_ms.push_back(std::stod(word));
  return true;
}

}  // namespace

int main() {
  // The rooms of this run only.
  setenv("VELA_LB_NS", ("bench" + std::to_string(getpid())).c_str(), 1);
  struct Subject {
    const char* name;
    const char* page;
    Figures figures;
  } subjects[] = {
      {"muteLocalAudioStream", "rtc/bench.html", {}},
      {"App.getVersion", "rtc/bench.html#getVersion", {}},
  };
  if (!pcb_bench::Interleave(kRuns, {subjects[0].name, subjects[1].name}, [&](size_t i) {
        return RunOnce(subjects[i].page, &subjects[i].figures);
      }))
    return 1;
  std::printf("%-22s %6s %22s %20s\n", "", "runs", "median of medians ms", "largest p99 ms");
  for (const Subject& s : subjects) {
    std::printf("%-22s %6zu %22.4f %20.4f\n", s.name, s.figures.call_median_ms.size(),
                pcb_bench::Percentile(s.figures.call_median_ms, 0.5),
                pcb_bench::Percentile(s.figures.call_p99_ms, 1.0));
  }
  const double peer =
      std::max(1e-9, pcb_bench::Percentile(subjects[1].figures.call_median_ms, 0.5));
  std::printf("muteLocalAudioStream / App.getVersion (median): %.2fx (goal: at most 1.20x)\n",
              pcb_bench::Percentile(subjects[0].figures.call_median_ms, 0.5) / peer);
  const std::vector<double>& events = subjects[0].figures.event_ms;
  std::printf(
      "engine event to listener (join, leave; %zu events): median %.3f ms, p99 %.3f ms "
      "(goal: median under 5 ms)\n",
      events.size(), pcb_bench::Percentile(events, 0.5), pcb_bench::Percentile(events, 0.99));
  return 0;
}
