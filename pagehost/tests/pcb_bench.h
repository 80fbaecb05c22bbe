// Shared by the benchmarks that run pages through pcb_host over a pagehost: the build
// folder, one run of a page with its record, and percentiles.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace pcb_bench {

// The build folder (the benchmark sits in its bench/ folder).
inline std::string BuildDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  s = s.substr(0, s.rfind('/'));     // .../bench
  return s.substr(0, s.rfind('/'));  // the build folder
}

// Fills a run's home and program folders before pcb_host starts.
using Prepare = std::function<void(const std::string& home, const std::string& program)>;

// Called about every 20 ms while pcb_host runs, with its process id and the record's path
// (the record is written line by line as the run goes).
using Watch = std::function<void(pid_t host, const std::string& record)>;

// Runs pcb_host with |pagehost| on |page| of |pages|; on a zero exit answers the record's
// first title that starts with "FIG " (without it), else "". With |prepare| the run gets a
// home folder of its own, which |prepare| fills with the program folder.
inline std::string RunForFigures(const std::string& pagehost,
                                 const std::string& pages,
                                 const std::string& page,
                                 const Prepare& prepare = nullptr,
                                 const Watch& watch = nullptr) {
  testsupport::TempDir out;
  const std::string record = out.Path("record.jsonl");
  // An installed program has its config.json; without one every configuration read would
  // look for the file again.
  testsupport::TempDir program;
  program.WriteFile("config.json", R"({"version":"1.0.0","app":"bench"})");
  std::vector<std::string> args = {BuildDir() + "/tests/pcb_host",
                                   "--pagehost=" + pagehost,
                                   "--pages=" + pages,
                                   "--page=" + page,
                                   "--record=" + record,
                                   "--program-dir=" + program.path()};
  testsupport::TempDir home;
  if (prepare) {
    prepare(home.path(), program.path());
    args.push_back("--home=" + home.path());
  }
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return "";
  pid_t ended = 0;
  while (watch && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
    watch(pid, record);
    usleep(20000);
  }
  if (!watch)
    ended = waitpid(pid, &status, 0);
  if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "";
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("\"title\":\"FIG ");
    if (at == std::string::npos)
      continue;
    const std::string rest = line.substr(at + 13);
    return rest.substr(0, rest.find('"'));
  }
  return "";
}

// Runs |run|(subject) for every subject |runs| times, interleaved so that all see the same
// machine load; false after reporting the first run that fails.
inline bool Interleave(int runs,
                       const std::vector<std::string>& subjects,
                       const std::function<bool(size_t subject)>& run) {
  for (int round = 0; round < runs; ++round) {
    for (size_t i = 0; i < subjects.size(); ++i) {
      if (!run(i)) {
        std::fprintf(stderr, "run %d of %s failed\n", round, subjects[i].c_str());
        return false;
      }
    }
  }
  return true;
}

// The separate process enabled in the run's cloud settings, the built extension program in
// its program folder.
inline void SeparateMode(const std::string& home, const std::string& program) {
  symlink((BuildDir() + "/bin/extension").c_str(), (program + "/extension").c_str());
  std::ofstream(program + "/config.json") << R"({"version":"1.0.0","app":"bench","cache":"c"})";
  std::string folder;
  for (const char* part : {"/.local", "/share", "/c"}) {
    folder += part;
    mkdir((home + folder).c_str(), 0700);
  }
  std::ofstream(home + "/.local/share/c/cloud_settings.json")
      << R"({"message":"success","data":{"settings":{"separation_process":{"enable":1}}}})";
}

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace pcb_bench
