/*
 * On a fatal signal, writes a short text record into a folder chosen beforehand. Setup does the
 * work that allocates memory: it converts the folder name and reads the process type into globals,
 * then installs the handler. The handler formats into stack buffers from those globals, so both
 * must be filled before a signal can reach it.
 */
#include "platform/crashkit/crashpad_client.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/common/utf8.h"
#include "base/os/process_list.h"
#include "platform/crashkit/fatal_signals.h"

namespace crashkit {
namespace {

char g_folder[4096];
char g_process_type[64];

// The value of "--type=" on our own command line, "browser" without one.
void ReadProcessType() {
  std::string type = "browser";
  for (const std::string& argument : plat::OwnArguments()) {
    // The loop goes on after a match, so the last "--type=" wins.
    if (argument.rfind("--type=", 0) == 0)
      type = argument.substr(7);
  }
  int length = 0;
  g_process_type[0] = '\0';
  AppendText(g_process_type, sizeof(g_process_type), &length, type.c_str());
}

void WriteCrashRecord(int signal_number) {
  // The 32 extra bytes hold "/", the pid, ".crash" and the terminator: 1 + 10 + 6 + 1 = 18 for a
  // ten-digit pid.
  char path[sizeof(g_folder) + 32];
  int length = 0;
  AppendText(path, sizeof(path), &length, g_folder);
  AppendText(path, sizeof(path), &length, "/");
  AppendNumber(path, sizeof(path), &length, getpid());
  AppendText(path, sizeof(path), &length, ".crash");
  // O_TRUNC drops an older record when a pid is reused; O_NOFOLLOW makes the open fail if the name
  // is a symbolic link.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  char record[256];
  length = 0;
  AppendText(record, sizeof(record), &length, "pid=");
  AppendNumber(record, sizeof(record), &length, getpid());
  AppendText(record, sizeof(record), &length, "\nsignal=");
  AppendNumber(record, sizeof(record), &length, signal_number);
  AppendText(record, sizeof(record), &length, "\ntime=");
  AppendNumber(record, sizeof(record), &length, static_cast<long long>(time(nullptr)));
  AppendText(record, sizeof(record), &length, "\nptype=");
  AppendText(record, sizeof(record), &length, g_process_type);
  AppendText(record, sizeof(record), &length, "\n");
  (void)!write(fd, record, static_cast<size_t>(length));
  close(fd);
}

}  // namespace

bool CrashpadClient::SetHandlerIPCPipe(const std::wstring& ipc_pipe) {
  const std::string folder = plat::WideToUtf8(ipc_pipe);
  if (folder.empty() || folder[0] != '/' || folder.size() >= sizeof(g_folder))
    return false;
  int length = 0;
  AppendText(g_folder, sizeof(g_folder), &length, folder.c_str());
  ReadProcessType();
  return InstallFatalSignalHandlers(&WriteCrashRecord);
}

}  // namespace crashkit
