/*
 * Takes one engine child process from its command line to its exit code. The process type chooses
 * the steps: renderers get the bridge hooks, other types the delayed crash keys, while cloud
 * settings and switches decide on page views, usage reports and module blocking. CefExecuteProcess
 * then blocks for the child's whole working life, and the steps after it wind down in a fixed
 * order.
 */
#include "pagehost/child_process.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/girder/http_client.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/page_view.h"
#include "ceflib/common/util/text_time.h"
#include "pagehost/process_hooks.h"
#include "pagehost/process_type.h"

namespace pagehost {

namespace {

constexpr int kRendererType = 1;
constexpr int kGpuType = 5;
constexpr int kCrashKeyDelayMs = 5000;

// Sets the crash keys after a delay on its own thread; ends early, and is joined, when the
// process leaves first, so the thread never runs into the exit.
class DelayedCrashKeys {
 public:
  void Start() {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait returns stop_: false once the full 5000 ms have passed, so the keys are set, or
      // true when the destructor ends it, so they are skipped. The predicate also absorbs spurious
      // wake-ups and notices a stop set before the wait began.
      if (!cv_.wait_for(lock, std::chrono::milliseconds(kCrashKeyDelayMs),
                        [this] { return stop_; }))
        util::SetCrashKeys();
    });
  }
  ~DelayedCrashKeys() {
    {
      // Setting the flag under the mutex keeps the notification from falling between the thread's
      // check of stop_ and its sleep, which would cost the full delay at exit.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    // In a renderer Start is not called, so there is no thread to join.
    if (thread_.joinable())
      thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// The program's command line without the program path, as one text.
std::string ArgumentsText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (!text.empty())
      text += ' ';
    text += argv[i];
  }
  return text;
}

void SendPageViewIfAsked(int type, const ConfigCloud& cloud) {
  // Renderer and GPU processes want a page view regardless of settings; the other types need the
  // cloud setting.
  const bool wanted =
      type == kRendererType || type == kGpuType || cloud.common().util_process_sendpv_enable;
  if (cloud.GetSyncSendPvEnable()) {
    if (wanted)
      util::SendPageView();
    return;
  }
  // Runs even when no page view is wanted, and before an asynchronous one starts; the synchronous
  // path returns without it.
  girder::InitCurlGlobal();
  if (wanted)
    util::SendPageViewAsync();
}

void StartUseReportIfAsked(CefRefPtr<CefCommandLine> command_line,
                           const ConfigCloud& cloud,
                           const std::string& type_name) {
  if (!command_line->HasSwitch("ipcuuid") || !command_line->HasSwitch("mainprocessid"))
    return;
  const std::string ipc_uuid = command_line->GetSwitchValue("ipcuuid").ToString();
  const std::string main_process_id = command_line->GetSwitchValue("mainprocessid").ToString();
  LogWithLevel(0, "id {}", main_process_id);
  pagehost_hooks::StartUseReport(cloud.GetUseReportEnable(), cloud.GetUseReportSamplingInterval(),
                                 main_process_id, ipc_uuid, type_name);
}

void BlockModuleLoadsIfAsked(const ConfigCloud& cloud, const std::string& type_name) {
  if ((type_name != "renderer" && type_name != "other") || !cloud.GetHookFuncEnable())
    return;
  const std::string hook_list = cloud.GetHookList();
  // The machine id may stand anywhere in the list text, as this is a plain substring search. An
  // empty list blocks nothing.
  if (!hook_list.empty() && hook_list.find(util::GetMachineId()) != std::string::npos)
    pagehost_hooks::BlockModuleLoads();
}

}  // namespace

int RunChildProcess(int argc, char** argv, void (*install_bridges)(), void (*finish_bridges)()) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  const int type = GetProcessType(command_line);
  const std::string type_name = ProcessTypeName(type);
  util::SetProcessTypeName(type_name);
  if (type == kRendererType && install_bridges)
    install_bridges();
  CefRefPtr<CefApp> app = CreateApplication(type);

  const ConfigCloud& cloud = *ConfigCloud::GetInstance();
  SendPageViewIfAsked(type, cloud);

  CefMainArgs main_args(argc, argv);
  if (InitProcessLogging(type_name, cloud.GetLocalLogEnable()))
    LogWithLevel(0, "{}", util::WideToAnsi(util::ToWide(ArgumentsText(argc, argv))));

  StartUseReportIfAsked(command_line, cloud, type_name);

  // Lives until this function returns, so the thread is stopped and joined after the last log
  // line. A GPU process that ends after 2 seconds never sets its keys.
  DelayedCrashKeys crash_keys;
  if (type != kRendererType)
    crash_keys.Start();

  util::TuvoEvent("init_app_subprocess_cef", util::MapToJson({{"name", type_name}}));

  BlockModuleLoadsIfAsked(cloud, type_name);

  util::SetCloseStatus(false);
  const int exit_code = CefExecuteProcess(main_args, app, nullptr);
  // The bridges finish while the close status is still false, before the change below cuts off
  // pending page views.
  if (type == kRendererType && finish_bridges)
    finish_bridges();
  util::SetCloseStatus(true);
  // The close status aborts a page view still in flight; it ends before the process does.
  util::WaitForPageViews();
  LogWithLevel(0, "process exit {}", exit_code);
  // CefExecuteProcess returns -1 when the command line names no child type, and that becomes 0; a
  // child's own code, such as 3, passes through.
  return exit_code >= 0 ? exit_code : 0;
}

}  // namespace pagehost
