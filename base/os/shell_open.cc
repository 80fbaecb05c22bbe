#include "base/os/shell_open.h"

#include <strings.h>

#include <climits>
#include <memory>
#include <thread>

#include "base/os/process.h"

namespace plat {

bool IsWebUrl(const std::string& url) {
  size_t rest = 0;
  if (strncasecmp(url.c_str(), "http://", 7) == 0)
    rest = 7;
  else if (strncasecmp(url.c_str(), "https://", 8) == 0)
    rest = 8;
  else
    return false;
  if (url.size() <= rest || url[rest] == '/')
    return false;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

bool ShellOpen(const std::string& target) {
  SpawnOptions options;
  options.search_path = true;
  options.new_session = true;
  // The opened program (the user's browser, file manager) is not part of this process's
  // engine: it gets none of the variables set for the engine.
  options.start_environment = true;
  int error = 0;
  std::shared_ptr<Process> opener = Process::Spawn("xdg-open", {target}, options, &error);
  if (!opener)
    return false;
  // Not waited for: a thread of its own reaps the opener whenever it ends.
  std::thread([opener] { opener->Wait(INT_MAX); }).detach();
  return true;
}

}  // namespace plat
