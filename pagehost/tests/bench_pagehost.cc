// bench_pagehost: page load to PCBridge ready, and one synchronous call, with the real
// pagehost beside the engine layer's bare test renderer, in the same run; the call is the
// page object's own createVelaRtcEngine, and App.getVersion as a service bridge's round trip.
// Each runs 20 times through pcb_host on tests/e2e/pages/pagehost/bench.html; prints median
// and 99th percentile. Run by hand under xvfb-run -a from a Release build.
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

constexpr int kRuns = 20;

std::string BuildDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  s = s.substr(0, s.rfind('/'));     // .../bench
  return s.substr(0, s.rfind('/'));  // the build folder
}

struct Figures {
  std::vector<double> ready_ms;
  std::vector<double> call_ms;
};

bool RunOnce(const std::string& pagehost, const std::string& page, Figures* figures) {
  testsupport::TempDir out;
  const std::string record = out.Path("record.jsonl");
  // An installed program has its config.json; without one every configuration read would
  // look for the file again.
  testsupport::TempDir program;
  program.WriteFile("config.json", R"({"version":"1.0.0","app":"bench"})");
  std::vector<std::string> args = {
      BuildDir() + "/tests/pcb_host", "--pagehost=" + pagehost,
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
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("\"title\":\"FIG ");
    if (at == std::string::npos)
      continue;
    std::string rest = line.substr(at + 13);
    std::istringstream numbers(rest.substr(0, rest.find('"')));
    double value = 0;
    bool first = true;
    while (numbers >> value) {
      (first ? figures->ready_ms : figures->call_ms).push_back(value);
      first = false;
    }
    return true;
  }
  return false;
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
  struct Subject {
    const char* name;
    std::string program;
    std::string page;
    Figures figures;
  } subjects[] = {
      {"bare test renderer", BuildDir() + "/tests/cefshim_test_renderer", "bench.html", {}},
      {"pagehost PCBridge", BuildDir() + "/bin/pagehost", "bench.html", {}},
      {"App.getVersion", BuildDir() + "/bin/pagehost", "bench.html#getVersion", {}},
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
    std::printf("%-20s %14.3f %14.3f %14.4f %14.4f\n", s.name, Percentile(s.figures.ready_ms, 0.5),
                Percentile(s.figures.ready_ms, 0.99), Percentile(s.figures.call_ms, 0.5),
                Percentile(s.figures.call_ms, 0.99));
  }
  const double bare = std::max(1e-9, Percentile(subjects[0].figures.call_ms, 0.5));
  for (size_t i = 1; i < sizeof(subjects) / sizeof(subjects[0]); ++i) {
    std::printf("%s call / bare call (median): %.2fx (goal: at most 1.20x)\n", subjects[i].name,
                Percentile(subjects[i].figures.call_ms, 0.5) / bare);
  }
  return 0;
}
