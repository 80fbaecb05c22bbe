// Entry point of the extension program: reads its options, sets up reports and its log
// file, registers with the browser's crash handler, lets the engine layer see the process
// and serves the channel until it ends. The exit code is always 0.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ceflib/common/sub_process_use_report.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/page_view.h"
#include "extension/ai/ai_extension_registration.h"
#include "extension/rtc/vela_extension_registration.h"
#include "extension/startup/crash_registration.h"
#include "extension/startup/log_file.h"
#include "extension/startup/options.h"
#include "extension/startup/sdk_extension_process.h"
#include "include/cef_app.h"

namespace {

constexpr char kCrashPipeVariable[] = "CHROME_CRASHPAD_PIPE_NAME";
constexpr size_t kMaxPipeNameBytes = 260;
constexpr int kCrashKeysDelayMs = 5000;

}  // namespace

int main(int argc, char** argv) {
  std::string type = "extension";
  std::string channel_name = extension::ParseCommandLine(argc, argv, &type);
  util::SetProcessTypeName(type);
  util::SendPageView();
  util::SCString("extension start", channel_name);
  extension::InitLogFile(type);
  if (channel_name.empty()) {
    util::SC("extension start fail", "ipc name empty");
    return 0;
  }
  const char* pipe = std::getenv(kCrashPipeVariable);
  if (!pipe || !*pipe) {
    util::SC("extension start fail", "GetEnvironmentVariableA is 0");
    return 0;
  }
  std::string pipe_name(pipe);
  if (pipe_name.size() > kMaxPipeNameBytes)
    pipe_name.resize(kMaxPipeNameBytes);
  util::SCString("ipc_name", pipe_name);
  extension::RegisterCrashHandler(pipe_name);

  CefMainArgs main_args(argc, argv);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kCrashKeysDelayMs));
    util::SetCrashKeys();
  }).detach();
  comm::SubProcessUseReport::StartWithCloudSettings(extension::GetMainProcessId(),
                                                    extension::GetIpcUuid(), type);
  CefExecuteProcess(main_args, nullptr, nullptr);
  extension::RegisterVelaExtension();
  extension::RegisterAIExtension();
  int parent_process_id = extension::ProcessIdFromText(extension::GetParentProcessIdText());
  return SdkExtensionProcessImpl::Startup(channel_name, parent_process_id);
}
