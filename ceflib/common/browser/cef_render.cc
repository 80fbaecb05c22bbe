/*
 * Tells from the process's own command line what kind of process this is, and runs the engine's
 * child-process entry for the host. GetCefProcessType only classifies; the CefRender runners all
 * end in RunProcess and differ in whether they pass an application object.
 */
#include "ceflib/common/browser/cef_render.h"

#include <string>
#include <vector>

#include "base/os/process_list.h"
#include "ceflib/common/client_app_other.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace {

int RunProcess(CefRefPtr<CefApp> application) {
  CefEnableHighDPISupport();
  std::vector<std::string> argv = plat::OwnArguments();
  std::vector<char*> pointers;
  // The pointers refer into the strings of argv, so argv must stay alive and unchanged until
  // CefExecuteProcess returns. The closing null is not counted in argc.
  for (std::string& arg : argv)
    pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  CefMainArgs args(static_cast<int>(argv.size()), pointers.data());
  const int result = CefExecuteProcess(args, application, nullptr);
  // A negative result means this is no child process; it becomes 0, the same value as a child that
  // ended with 0.
  return result < 0 ? 0 : result;
}

}  // namespace

namespace pagecore {

void EarlySetUp() {
  CefEnableHighDPISupport();
}

CefProcessType ProcessTypeFromArgv(const std::vector<std::string>& argv) {
  std::vector<const char*> pointers;
  for (const std::string& arg : argv)
    pointers.push_back(arg.c_str());
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(pointers.size()), pointers.data());
  // Asked separately from the value, because a missing switch and an empty "--type=" both read as
  // empty text: the first means the browser process, the second falls through to OtherProcess.
  if (!command_line->HasSwitch("type"))
    return BrowserProcess;
  const std::string type = command_line->GetSwitchValue("type").ToString();
  if (type == "renderer")
    return RendererProcess;
  if (type == "sdk")
    return SdkProcess;
  if (type == "dm")
    return DmProcess;
  if (type == "crashpad-handler")
    return CrashpadHandlerProcess;
  return OtherProcess;
}

}  // namespace pagecore

CefProcessType GetCefProcessType() {
  pagecore::EarlySetUp();
  return pagecore::ProcessTypeFromArgv(plat::OwnArguments());
}

CefRender::CefRender() = default;

CefRender& CefRender::operator=(const CefRender&) {
  return *this;
}

CefRender& CefRender::operator=(CefRender&&) {
  return *this;
}

int CefRender::runRender(void*) {
  return RunProcess(new client::ClientAppOther());
}

int CefRender::runOther(void* instance) {
  return runRender(instance);
}

int CefRender::runSubProcess(void*) {
  return RunProcess(nullptr);
}
