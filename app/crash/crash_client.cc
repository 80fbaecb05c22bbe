#include "app/crash/crash_client.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "app/crash/crash_settings.h"
#include "ceflib/common/browser/page_core_api.h"
#include "platform/common/utf8.h"
#include "platform/crashkit/exception_handler.h"
#include "platform/os/debug_output.h"
#include "platform/os/known_folder.h"
#include "platform/os/process.h"
#include "platform/os/program_dir.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<crashkit::ExceptionHandler> g_handler;

bool FilterCallback(void*) {
  plat::DebugOutput("crash FilterCallback: over\n");
  return true;
}

bool MinidumpCallback(const wchar_t* dumpPath, const wchar_t* dumpId, void*, bool succeeded) {
  plat::DebugOutput("crash MinidumpCallback--> path:" + plat::WideToUtf8(dumpPath) + ", dumpid:" +
                    plat::WideToUtf8(dumpId) + ", success: " + (succeeded ? "1" : "0") + "\n");
  return true;
}

}  // namespace

const wchar_t kCrashPipeName[] = L"\\\\.\\pipe\\BreakpadCrashServices\\APPCrashpadServer";

CrashPad_Client::~CrashPad_Client() {
  stopCrashClient();
}

std::wstring crashDumpFolder() {
  static const std::string folder = [] {
    char buffer[260] = {};
    PageCore_GetCachePath(buffer, sizeof(buffer) - 1);
    return std::string(buffer) + "/crash";
  }();
  plat::MakeFolders(folder, 0700);
  return plat::Utf8ToWide(folder);
}

void launchCrashHandler(const std::wstring& processType, int delayMs, pid_t handleValue) {
  std::wstring type = processType;
  if (handleValue != 0) {
    type = L"browser";
    char handle[32];
    std::snprintf(handle, sizeof(handle), "--handle=0x%x", static_cast<unsigned>(handleValue));
    int error = 0;
    if (!plat::Process::Spawn(plat::ProgramPath(), {"--type=crashpad-handler", handle},
                              plat::SpawnOptions(), &error))
      return;
  }
  std::thread([type, delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    startCrashClient(crashDumpFolder(), type);
  }).detach();
}

void startCrashClient(const std::wstring& dumpFolder, const std::wstring& processType) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_handler) {
    plat::DebugOutput("crash handler registed already!");
    return;
  }
  const crashkit::CustomClientInfo entries = {
      {L"ProductName", crashHostValue(&PageCore_GetAppNameID)},
      {L"Version", crashHostValue(&PageCore_GetAppVersion)},
      {L"ptype", processType},
  };
  plat::DebugOutput("crash start registe handler!");
  g_handler = std::make_unique<crashkit::ExceptionHandler>(
      dumpFolder, &FilterCallback, &MinidumpCallback, nullptr,
      crashkit::ExceptionHandler::HANDLER_ALL, crashkit::ExceptionHandler::MiniDumpNormal,
      kCrashPipeName, &entries);
  plat::DebugOutput("crash registe handler success!");
}

void stopCrashClient() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler.reset();
}

pid_t crashHandlerWatchedPid(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--handle=0x", 0) == 0)
      return static_cast<pid_t>(std::strtol(argument.c_str() + 11, nullptr, 16));
  }
  return 0;
}
