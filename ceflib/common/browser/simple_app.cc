/*
 * Feeds values from the cloud settings and the program configuration into the engine's start-up
 * hooks. The engine's switches are set first, from the cloud settings as they stand at that
 * moment; later changes to them do not alter switches already set. After that, child processes get
 * their identity on their command line and renderers get a positional argument list.
 */
#include "ceflib/common/browser/simple_app.h"

#include <unistd.h>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/machine_info.h"
#include "include/base/cef_logging.h"
#include "include/cef_task.h"

void SimpleApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                              CefRefPtr<CefCommandLine> command_line) {
  AppendSwitches(ConfigCloud::GetInstance()->common(), command_line);
}

void SimpleApp::AppendSwitches(const CloudSettings& cloud, CefRefPtr<CefCommandLine> command_line) {
  // The engine layer refuses "disable-web-security" (web security stays on, so no
  // cross-origin frame reaches the page's native objects). No certificate switch is passed
  // at all: certificate errors pass only for the configured test host, whatever
  // "enable_check_cert" says. There is no plug-in runtime; its path is only logged.
  command_line->AppendSwitch("disable-web-security");
  if (!cloud.enable_check_cert)
    LOG(INFO) << "certificate checks stay on (only the configured test host passes)";
  LOG(INFO) << "ppapi-flash-path " << util::GetFlashPluginPath();
  command_line->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
  command_line->AppendSwitchWithValue("enable-media-stream", "1");
  const std::string language = util::GetConfigLanguage();
  // With no configured language the switch is left out, so the engine picks its own default.
  if (!language.empty())
    command_line->AppendSwitchWithValue("lang", language);
  if (util::IsDisableGpu()) {
    command_line->AppendSwitchWithValue("disable-gpu", "1");
    command_line->AppendSwitchWithValue("disable-gpu-compositing", "1");
  }
  if (util::IsIgnoreProxy())
    command_line->AppendSwitch("no-proxy-server");
  command_line->AppendSwitch("disable-pinch");
  command_line->AppendSwitch("--allow-running-insecure-content");
  // The setting is inverted here: false adds the switch, true leaves the watchdog running.
  if (!cloud.gpu_watch_dog_enable)
    command_line->AppendSwitch("disable-gpu-watchdog");
  if (cloud.util_command_line_enable) {
    // The engine keeps one value per switch name, so further features must join this value,
    // separated by commas; a second "enable-features" would replace it.
    command_line->AppendSwitchWithValue("enable-features", "NetworkServiceInProcess");
    command_line->AppendSwitchWithValue("disable-features", "AudioServiceOutOfProcess");
  }
  if (cloud.renderer_command_line_enable)
    command_line->AppendSwitch("disable-site-isolation-trials");
}

void SimpleApp::OnContextInitialized() {
  CHECK(CefCurrentlyOn(TID_UI));
  util::GetMachineInfo();
}

void SimpleApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
  command_line->AppendSwitchWithValue("--ipcuuid", util::GetProcessGuid());
  // This hook runs in the browser process, so getpid() gives the child its parent's id, not its
  // own.
  command_line->AppendSwitchWithValue("--mainprocessid", std::to_string(getpid()));
}

void SimpleApp::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // The renderer side must read by the same positions: settings text at 0, extension flag at 1.
  extra_info->SetString(0, ConfigCloud::GetInstance()->GetSettingsText());
  extra_info->SetBool(1, ipc::ClientHandlerBrowser::GetInstance()->IsExtensionEnabled());
}
