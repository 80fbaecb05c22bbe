// Shared by the benchmarks that run pages through pcb_host over a pagehost: the build
// folder, one run of a page with its record, and percentiles.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

// Runs pcb_host with |pagehost| on |page| of |pages| (and |extra| arguments); on a zero exit
// answers the record's first title that starts with "FIG " (without it), else "".
inline std::string RunForFigures(const std::string& pagehost,
                                 const std::string& pages,
                                 const std::string& page,
                                 const std::vector<std::string>& extra = {}) {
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
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "";
  }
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

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace pcb_bench
