// Parses each input as the update worker's command line, one argument per NUL-separated
// piece (the first is the program). Checks that the pid is 0 or a positive number that
// fits a pid, and that every value read is the text after the first "=" of an argument.
#include <cstring>
#include <string>
#include <vector>

#include "patchrunner/runner_options.h"
#include "tests/support/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size && pieces.size() < 256; ++i) {
    if (data[i] == 0)
      pieces.emplace_back();
    else
      pieces.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<const char*> argv;
  for (const std::string& piece : pieces)
    argv.push_back(piece.c_str());
  argv.push_back(nullptr);
  const RunnerOptions options = ParseRunnerOptions(static_cast<int>(pieces.size()), argv.data());

  FUZZ_CHECK(options.pid <= 0x7fffffffu);
  bool pid_seen = false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].rfind("--pid=", 0) == 0)
      pid_seen = true;
  }
  if (!pid_seen)
    FUZZ_CHECK(options.pid == 0);
  // Each string read is the value of the last argument with its key.
  const struct {
    const char* key;
    const std::string& value;
  } strings[] = {{"identity", options.identity},
                 {"download_url", options.download_url},
                 {"exe_path", options.exe_path}};
  for (const auto& s : strings) {
    std::string expected;
    const std::string prefix = std::string("--") + s.key + "=";
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (pieces[i].compare(0, prefix.size(), prefix) == 0)
        expected = pieces[i].substr(prefix.size());
    }
    FUZZ_CHECK(s.value == expected);
  }
  return 0;
}
