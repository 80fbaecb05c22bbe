// The fixture of the page scenarios: runs pcb_host (tests/support) over a pagehost on one
// page of TUTORLY_PAGES_DIR, with a private home and program folder, and keeps its record.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bin_path.h"
#include "tests/support/temp_dir.h"

extern char** environ;

// The folder of this test program (pcb_host and the probe pagehost are built beside it).
inline std::string ProgramDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  return s.substr(0, s.rfind('/'));
}

class PcbPageTest : public ::testing::Test {
 protected:
  // Runs pcb_host on |page|; answers its exit code.
  int RunPage(const std::string& page,
              const std::vector<std::string>& extra = {},
              const std::string& pagehost = testsupport::BinPath("pagehost")) {
    const pid_t pid = StartPage(page, extra, pagehost);
    if (pid <= 0)
      return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  // Starts pcb_host on |page| without waiting for it; answers its pid (-1 on failure).
  pid_t StartPage(const std::string& page,
                  const std::vector<std::string>& extra = {},
                  const std::string& pagehost = testsupport::BinPath("pagehost")) {
    std::vector<std::string> args = {ProgramDir() + "/pcb_host",
                                     "--pagehost=" + pagehost,
                                     "--pages=" + std::string(TUTORLY_PAGES_DIR),
                                     "--page=" + page,
                                     "--record=" + record_,
                                     "--home=" + home_.path(),
                                     "--program-dir=" + program_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      return -1;
    return pid;
  }
  std::string Record() const { return testsupport::ReadFile(record_); }

  // The numbers after |prefix| in the first title of |record| that starts with it.
  static std::vector<long long> TitleNumbers(const std::string& record, const std::string& prefix) {
    std::vector<long long> numbers;
    const size_t at = record.find("\"title\":\"" + prefix);
    if (at == std::string::npos)
      return numbers;
    std::string rest = record.substr(at + 9 + prefix.size());
    rest = rest.substr(0, rest.find('"'));
    size_t pos = 0;
    while (pos < rest.size()) {
      size_t used = 0;
      numbers.push_back(std::stoll(rest.substr(pos), &used));
      pos += used;
    }
    return numbers;
  }

  testsupport::TempDir home_;
  testsupport::TempDir program_;
  testsupport::TempDir out_;
  std::string record_ = out_.Path("record.jsonl");
  // pcb_host's own temporary folders (its engine cache), which it cannot remove when a test
  // ends it with a signal.
  testsupport::TempDirAsTmp tmp_;
};
