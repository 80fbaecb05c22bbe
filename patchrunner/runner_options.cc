/*
 * Fills a RunnerOptions from argv by looking each key up in two tables of member pointers, one for
 * text and one for booleans. The pid is handled apart because its text is checked first. Nothing
 * is reported about a bad argument, and a repeated option overwrites the earlier one.
 */
#include "patchrunner/runner_options.h"

#include <cstdlib>
#include <map>

namespace {

uint32_t ParsePid(const std::string& text) {
  // strtoul alone would take "12x" as 12 and accept signs or leading spaces; here they all give 0.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  // Ten digits can still exceed a signed 32-bit pid: "2147483648" passes the length check and
  // becomes 0 here.
  return value > 0x7fffffffUL ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

RunnerOptions ParseRunnerOptions(int argc, const char* const* argv) {
  RunnerOptions options;
  const std::map<std::string, std::string RunnerOptions::*> strings = {
      {"identity", &RunnerOptions::identity},
      {"instance_name", &RunnerOptions::instance_name},
      {"app_name", &RunnerOptions::app_name},
      {"app_version", &RunnerOptions::app_version},
      {"target_version", &RunnerOptions::target_version},
      {"download_url", &RunnerOptions::download_url},
      {"download_md5", &RunnerOptions::download_md5},
      {"strategy", &RunnerOptions::strategy},
      {"dump", &RunnerOptions::dump},
      {"mid", &RunnerOptions::mid},
      {"vesper_bid", &RunnerOptions::vesper_bid},
      {"vesper_host", &RunnerOptions::vesper_host},
      {"exe_path", &RunnerOptions::exe_path},
  };
  const std::map<std::string, bool RunnerOptions::*> flags = {
      {"isInstall", &RunnerOptions::isInstall},
      {"debug", &RunnerOptions::debug},
      {"enable_online_log", &RunnerOptions::enable_online_log},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, 2, "--") != 0)
      continue;
    size_t equals = arg.find('=');
    if (equals == std::string::npos)
      continue;
    // For "--pid=42" equals is 5, so the key is the 3 characters from index 2. Only the first '='
    // splits, which keeps a URL with its own '=' whole.
    std::string key = arg.substr(2, equals - 2);
    std::string value = arg.substr(equals + 1);
    if (key == "pid") {
      options.pid = ParsePid(value);
    } else if (auto s = strings.find(key); s != strings.end()) {
      options.*(s->second) = value;
    } else if (auto f = flags.find(key); f != flags.end()) {
      options.*(f->second) = value == "true";
    }
  }
  return options;
}
