// bench_pagehost: page load to PCBridge ready, and one synchronous call, with the real
// pagehost beside the engine layer's bare test renderer, in the same run; the call is the
// page object's own createVelaRtcEngine, and App.getVersion as a service bridge's round trip.
// Each runs 20 times through pcb_host on tests/e2e/pages/pagehost/bench.html; prints median
// and 99th percentile. Run by hand under xvfb-run -a from a Release build.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_bench.h"

namespace {

constexpr int kRuns = 20;

struct Figures {
  std::vector<double> ready_ms;
  std::vector<double> call_ms;
};

bool RunOnce(const std::string& pagehost, const std::string& page, Figures* figures) {
  const std::string text = pcb_bench::RunForFigures(pagehost, TUTORLY_PAGES_DIR, page);
  if (text.empty())
    return false;
  std::istringstream numbers(text);
  double value = 0;
  bool first = true;
  while (numbers >> value) {
    (first ? figures->ready_ms : figures->call_ms).push_back(value);
    first = false;
  }
  return true;
}

}  // namespace

int main() {
  struct Subject {
    const char* name;
    std::string program;
    std::string page;
    Figures figures;
  } subjects[] = {
      {"bare test renderer",
       pcb_bench::BuildDir() + "/tests/cefshim_test_renderer",
       "bench.html",
       {}},
      {"pagehost PCBridge", pcb_bench::BuildDir() + "/bin/pagehost", "bench.html", {}},
      {"App.getVersion", pcb_bench::BuildDir() + "/bin/pagehost", "bench.html#getVersion", {}},
  };
  // Interleaved, so both see the same machine load.
  for (int run = 0; run < kRuns; ++run) {
    for (Subject& subject : subjects) {
      if (!RunOnce(subject.program, subject.page, &subject.figures)) {
        std::fprintf(stderr, "run %d of %s failed\n", run, subject.name);
        return 1;
      }
    }
  }
  std::printf("%-20s %14s %14s %14s %14s\n", "", "ready med ms", "ready p99 ms", "call med ms",
              "call p99 ms");
  for (const Subject& s : subjects) {
    std::printf("%-20s %14.3f %14.3f %14.4f %14.4f\n", s.name,
                pcb_bench::Percentile(s.figures.ready_ms, 0.5),
                pcb_bench::Percentile(s.figures.ready_ms, 0.99),
                pcb_bench::Percentile(s.figures.call_ms, 0.5),
                pcb_bench::Percentile(s.figures.call_ms, 0.99));
  }
  const double bare = std::max(1e-9, pcb_bench::Percentile(subjects[0].figures.call_ms, 0.5));
  for (size_t i = 1; i < sizeof(subjects) / sizeof(subjects[0]); ++i) {
    std::printf("%s call / bare call (median): %.2fx (goal: at most 1.20x)\n", subjects[i].name,
                pcb_bench::Percentile(subjects[i].figures.call_ms, 0.5) / bare);
  }
  return 0;
}
