/*
 * Registers this process for crash dumps through one process-wide handler object and keeps the
 * name and value entries that go with it. launchCrashHandler() spawns the handler process if
 * asked, then a detached thread waits and calls startCrashClient(), which fills in the entries and
 * creates the handler object. g_mutex guards that object and the entries, and the two callbacks
 * must not take it.
 */
#include "app/crash/crash_client.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "app/crash/crash_settings.h"
#include "base/common/utf8.h"
#include "base/os/debug_output.h"
#include "base/os/known_folder.h"
#include "base/os/process.h"
#include "base/os/program_dir.h"
#include "ceflib/common/browser/page_core_api.h"
#include "platform/crashkit/exception_handler.h"
#include "platform/crashkit/fatal_signals.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<crashkit::ExceptionHandler> g_handler;
crashkit::CustomClientInfo g_info = {
    {L"ProductName", L"da_rududed"},
    {L"Version", L"3.3.0"},
    {L"ptype", L"browser"},
};

// Whether the debugger output reaches stderr, read when the client registers: the
// callbacks below run inside the fatal-signal handler and may neither read the
// environment's lock-guarded state nor take the output's lock.
volatile sig_atomic_t g_signal_output = 0;

// Async-signal-safe: preformatted bytes to stderr, no allocation, no lock.
void SignalSafeLog(const char* text, int length) {
  if (!g_signal_output)
    return;
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped; an error
  // drops the rest of the line.
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, static_cast<size_t>(length));
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<int>(written);
  }
}

bool FilterCallback(void*) {
  static const char kLine[] = "Update:crash FilterCallback: over\n";
  SignalSafeLog(kLine, sizeof(kLine) - 1);
  return true;
}

bool MinidumpCallback(const wchar_t* dumpPath, const wchar_t* dumpId, void*, bool succeeded) {
  // A fixed stack buffer, because the heap may be unusable in a crashed process.
  char line[1024];
  int length = 0;
  crashkit::AppendText(line, sizeof(line), &length, "Update:crash MinidumpCallback--> path:");
  crashkit::AppendWideText(line, sizeof(line), &length, dumpPath);
  crashkit::AppendText(line, sizeof(line), &length, ", dumpid:");
  crashkit::AppendWideText(line, sizeof(line), &length, dumpId);
  crashkit::AppendText(line, sizeof(line), &length,
                       succeeded ? ", success: 1\n" : ", success: 0\n");
  SignalSafeLog(line, length);
  return true;
}

// Replaces the value of an existing entry; an unknown name is ignored, not added. The caller holds
// g_mutex.
void SetEntry(const std::wstring& name, const std::wstring& value) {
  for (crashkit::CustomInfoEntry& entry : g_info) {
    if (entry.name == name)
      entry = crashkit::CustomInfoEntry(name, value);
  }
}

}  // namespace

const wchar_t kCrashPipeName[] = L"\\\\.\\pipe\\BreakpadCrashServices\\APPCrashpadServer";

// The registration is process-wide, so destroying any CrashPad_Client ends it for the whole
// process.
CrashPad_Client::~CrashPad_Client() {
  stopCrashClient();
}

void crashLog(const std::string& text) {
  plat::DebugOutput("Update:" + text);
}

crashkit::CustomClientInfo crashClientInfo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_info;
}

std::wstring crashDumpFolder() {
  // Worked out once per process. An empty result is kept too, so the first call has to come after
  // PageCore knows its cache path.
  static const std::string folder = [] {
    // Zero-filled and offered one byte short, so the text stays terminated even if all 259 bytes
    // are used.
    char buffer[260] = {};
    if (!PageCore_GetCachePath(buffer, sizeof(buffer) - 1) || buffer[0] == '\0')
      return std::string();
    return std::string(buffer) + "/crash";
  }();
  if (folder.empty()) {
    crashLog("crash no dump folder: the cache path is unknown\n");
    return std::wstring();
  }
  plat::MakeFolders(folder, 0700);
  return plat::Utf8ToWide(folder);
}

void launchCrashHandler(const std::wstring& processType, int delayMs, pid_t handleValue) {
  crashkit::InstallAlternateSignalStack();
  std::wstring type = processType;
  // A non-zero handle value overrides the type passed in. Process 4660 becomes "--handle=0x1234",
  // which crashHandlerWatchedPid() turns back into 4660.
  if (handleValue != 0) {
    type = L"browser";
    char handle[32];
    std::snprintf(handle, sizeof(handle), "--handle=0x%x", static_cast<unsigned>(handleValue));
    int error = 0;
    // If the handler process can't be started, this process isn't registered either.
    if (!plat::Process::Spawn(plat::ProgramPath(), {"--type=crashpad-handler", handle},
                              plat::SpawnOptions(), &error))
      return;
  }
  // The thread outlives this call, so it holds its own copies of the type and the delay.
  std::thread([type, delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    startCrashClient(crashDumpFolder(), type);
  }).detach();
}

void startCrashClient(const std::wstring& dumpFolder, const std::wstring& processType) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The first registration wins: a later call changes neither the entries nor the handler.
  if (g_handler) {
    crashLog("crash handler registed already!");
    return;
  }
  if (dumpFolder.empty()) {
    crashLog("crash no dump folder, no handler\n");
    return;
  }
  SetEntry(L"ProductName", crashHostValue(&PageCore_GetAppNameID));
  SetEntry(L"Version", crashHostValue(&PageCore_GetAppVersion));
  SetEntry(L"ptype", processType);
  // Read before the handler exists, because the callbacks can run as soon as it does.
  const char* flag = std::getenv("PLAT_DEBUG_OUTPUT");
  g_signal_output = flag && std::strcmp(flag, "1") == 0;
  crashLog("crash start registe handler!");
  g_handler = std::make_unique<crashkit::ExceptionHandler>(
      dumpFolder, &FilterCallback, &MinidumpCallback, nullptr,
      crashkit::ExceptionHandler::HANDLER_ALL, crashkit::ExceptionHandler::MiniDumpNormal,
      kCrashPipeName, &g_info);
  crashLog("crash registe handler success!");
}

// Does nothing but log when no handler is registered. Afterwards startCrashClient() can register
// again.
void stopCrashClient() {
  std::lock_guard<std::mutex> lock(g_mutex);
  crashLog("crash dump_handler clear_up\n");
  g_handler.reset();
}

bool requestDump() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Runs with g_mutex held, so nothing called back from here may lock it again.
  const bool written = g_handler && g_handler->WriteMinidump();
  if (!written)
    crashLog("crash Dump request failed\n");
  // Changed only after the attempt, and after a failed one too.
  SetEntry(L"Version", L"1.1");
  return written;
}

pid_t crashHandlerWatchedPid(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // rfind() at position 0 is a prefix test, and 11 is the length of "--handle=0x". The first
    // match wins; digits that are not hex give 0, the same as no argument.
    if (argument.rfind("--handle=0x", 0) == 0)
      return static_cast<pid_t>(std::strtol(argument.c_str() + 11, nullptr, 16));
  }
  return 0;
}
