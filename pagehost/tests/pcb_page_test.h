// The fixture of the page scenarios: runs pcb_host (tests/support) over a pagehost on one
// page of TUTORLY_PAGES_DIR, with a private home and program folder, and keeps its record.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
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

  // The processes that run this test's program folder's extension program.
  std::vector<pid_t> ProgramFolderExtensions() const {
    const std::string program = program_.Path("extension");
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
      const std::string cmdline =
          testsupport::ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
      if (cmdline.compare(0, program.size() + 1, program + std::string(1, '\0')) == 0)
        found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    if (proc)
      closedir(proc);
    return found;
  }
  bool ExtensionRunning() const { return !ProgramFolderExtensions().empty(); }

  // An extension program that a pagehost started outlives it by seconds: it ends once it
  // finds its parent gone. It writes its log below the test's home, so the test ends only
  // after it has, before the home is removed; one still running after a minute is killed.
  void TearDown() override {
    if (WaitForNoExtension(std::chrono::minutes(1)))
      return;
    for (pid_t pid : ProgramFolderExtensions())
      kill(pid, SIGKILL);
    WaitForNoExtension(std::chrono::minutes(1));
  }
  bool WaitForNoExtension(std::chrono::steady_clock::duration bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (ExtensionRunning()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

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
