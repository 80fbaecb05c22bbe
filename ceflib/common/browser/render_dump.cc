// PageCore_RenderDump: a memory dump of a running renderer child process of this user, found
// by its program name and its "--type=renderer" switch. pagehost lets the browser process trace
// it, so the dump also works where ptrace is limited to descendants and named tracers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/os/core_dump.h"
#include "base/os/process_list.h"
#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/page_core_api.h"

namespace pagecore {

int FindRendererProcess(const std::string& process_name) {
  const long uid = static_cast<long>(getuid());
  for (const plat::ProcessEntry& entry : plat::ListProcesses()) {
    // Another user's process of that name (that user's client) is not ours to dump.
    if (entry.name != process_name || plat::ProcessUid(entry.pid) != uid)
      continue;
    const std::string command_line = plat::ReadProcessCommandLine(entry.pid);
    std::printf("-------%s\n", command_line.c_str());
    const size_t at = command_line.find("--type=renderer");
    if (at != std::string::npos) {
      std::printf("'--type = renderer' found at: %zu\n", at);
      return entry.pid;
    }
  }
  return 0;
}

}  // namespace pagecore

bool PageCore_RenderDump(const char* process_name, const char* dump_path) {
  if (!process_name || !dump_path || !*dump_path)
    return false;
  const int pid = pagecore::FindRendererProcess(process_name);
  // The dump file exists afterwards, empty when no dump could be written.
  const int fd = open(dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return false;
  close(fd);
  if (pid <= 0)
    return false;
  return plat::WriteCoreDump(pid, dump_path);
}
