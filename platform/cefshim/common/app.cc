/*
 * Decides from the command line what a started process does. CefExecuteProcess returns -1 in the
 * browser process, so its caller carries on, and an exit code elsewhere. A renderer needs
 * SetRendererProcessMain to have been called first.
 */
#include <atomic>

#include "include/cef_app.h"
#include "include/cefshim/process_main.h"

namespace cefshim {
namespace switches {
const char kProcessType[] = "type";
const char kRendererProcess[] = "renderer";
const char kLinkSocket[] = "cefshim-link";
}  // namespace switches

namespace {
std::atomic<RendererProcessMain> g_renderer_main{nullptr};
}  // namespace

void SetRendererProcessMain(RendererProcessMain main) {
  g_renderer_main = main;
}

}  // namespace cefshim

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  if (!command_line->HasSwitch(cefshim::switches::kProcessType))
    return -1;  // the browser process

  CefCommandLine::SetGlobalCommandLine(args.argc, args.argv);
  std::string type = command_line->GetSwitchValue(cefshim::switches::kProcessType).ToString();
  if (type != cefshim::switches::kRendererProcess)
    return 0;  // QtWebEngine runs its own helper processes; ours have nothing to do
  // A renderer without a link socket switch, or without a registered main, exits with 1.
  if (!command_line->HasSwitch(cefshim::switches::kLinkSocket))
    return 1;
  cefshim::RendererProcessMain main = cefshim::g_renderer_main;
  if (!main)
    return 1;
  // Runs before main, so the application's changes to the command line reach the renderer.
  if (application)
    application->OnBeforeCommandLineProcessing(type, command_line);
  return main(args, application, command_line);
}
