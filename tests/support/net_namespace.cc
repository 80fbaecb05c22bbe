#include "tests/support/net_namespace.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

constexpr char kUnshare[] = "unshare -n -m -p --fork --mount-proc";

}  // namespace

std::string NetNamespaceUnavailable() {
  if (std::system((std::string(kUnshare) + " true >/dev/null 2>&1").c_str()) != 0)
    return "Cannot create network, mount and pid namespaces here (unshare needs root or "
           "unprivileged user namespaces); the namespace tests did not run.";
  if (std::system("ip -V >/dev/null 2>&1") != 0)
    return "The ip tool (iproute2) is missing; the namespace tests did not run.";
  return std::string();
}

int RunSelfInNetNamespace(const std::string& filter, std::string* output) {
  // A shell's /proc/self/exe would be the shell: name this program explicitly.
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0)
    return -1;
  // The output goes to a file, not a pipe: a child left behind by a failed run would keep a
  // pipe open. The pid namespace (the program is its first process) ends such children
  // when the program ends.
  TempDir out;
  const std::string log = out.Path("output.txt");
  const std::string command = std::string(kUnshare) + " " + ShellWord(self) +
                              " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " >" +
                              ShellWord(log) + " 2>&1";
  const int status = std::system(command.c_str());
  *output = ReadFile(log);
  return status;
}

}  // namespace testsupport
