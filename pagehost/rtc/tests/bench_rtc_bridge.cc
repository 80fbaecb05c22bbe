// bench_rtc_bridge: a synchronous call of the live-class object (muteLocalAudioStream, the
// engine inside pagehost) beside App.getVersion, 2,000 calls a run, and the time from an
// engine event's cause (join, leave) to the page's listener, in the same run, through
// pcb_host and the real pagehost on tests/e2e/pages/rtc/bench.html. Prints medians and
// 99th percentiles. Run by hand under xvfb-run -a from a Release build.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

constexpr int kRuns = 5;

std::string BuildDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  s = s.substr(0, s.rfind('/'));     // .../bench
  return s.substr(0, s.rfind('/'));  // the build folder
}

// Per run: the median and 99th percentile of its 2,000 calls; the event times of all runs.
struct Figures {
  std::vector<double> call_median_ms;
  std::vector<double> call_p99_ms;
  std::vector<double> event_ms;
};

// Reads "FIG <call median> <call p99> | <events>" from the record's title.
bool ReadFigures(const std::string& record, Figures* figures) {
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("\"title\":\"FIG ");
    if (at == std::string::npos)
      continue;
    std::string rest = line.substr(at + 13);
    std::istringstream words(rest.substr(0, rest.find('"')));
    std::string word;
    double median = 0, p99 = 0;
    if (!(words >> median >> p99 >> word) || word != "|")
      return false;
    figures->call_median_ms.push_back(median);
    figures->call_p99_ms.push_back(p99);
    while (words >> word)
      figures->event_ms.push_back(std::stod(word));
    return true;
  }
  return false;
}

bool RunOnce(const std::string& page, Figures* figures) {
  testsupport::TempDir out;
  const std::string record = out.Path("record.jsonl");
  testsupport::TempDir program;
  program.WriteFile("config.json", R"({"version":"1.0.0","app":"bench"})");
  std::vector<std::string> args = {
      BuildDir() + "/tests/pcb_host", "--pagehost=" + BuildDir() + "/bin/pagehost",
      "--pages=" TUTORLY_PAGES_DIR,   "--page=" + page,
      "--record=" + record,           "--program-dir=" + program.path()};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  return ReadFigures(record, figures);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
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
  // Interleaved, so both see the same machine load.
  for (int run = 0; run < kRuns; ++run) {
    for (Subject& subject : subjects) {
      if (!RunOnce(subject.page, &subject.figures)) {
        std::fprintf(stderr, "run %d of %s failed\n", run, subject.name);
        return 1;
      }
    }
  }
  std::printf("%-22s %6s %22s %20s\n", "", "runs", "median of medians ms", "largest p99 ms");
  for (const Subject& s : subjects) {
    std::printf("%-22s %6zu %22.4f %20.4f\n", s.name, s.figures.call_median_ms.size(),
                Percentile(s.figures.call_median_ms, 0.5), Percentile(s.figures.call_p99_ms, 1.0));
  }
  const double peer = std::max(1e-9, Percentile(subjects[1].figures.call_median_ms, 0.5));
  std::printf("muteLocalAudioStream / App.getVersion (median): %.2fx (goal: at most 1.20x)\n",
              Percentile(subjects[0].figures.call_median_ms, 0.5) / peer);
  const std::vector<double>& events = subjects[0].figures.event_ms;
  std::printf(
      "engine event to listener (join, leave; %zu events): median %.3f ms, p99 %.3f ms "
      "(goal: median under 5 ms)\n",
      events.size(), Percentile(events, 0.5), Percentile(events, 0.99));
  return 0;
}
