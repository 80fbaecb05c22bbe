// pagecore_host: a minimal host of PageCore that calls it in the main program's order and
// logs every call it hears, for the end-to-end tests and the start-up benchmark.
//   pagecore_host --url=URL [--events=FILE] [--screenshot=FILE.png] [--width=W --height=H]
// Commands on stdin: see command_reader.h. Exits 0 once the view's last browser has closed.
#include <QApplication>
#include <QWidget>
#include <string>

#include "ceflib/common/browser/cef_manager.h"
#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/pc_web_view.h"
#include "tests/e2e/pagecore_host/command_reader.h"
#include "tests/e2e/pagecore_host/event_log.h"
#include "tests/e2e/pagecore_host/host_callback.h"
#include "tests/e2e/pagecore_host/host_delegate.h"
#include "tests/e2e/pagecore_host/host_options.h"
#include "tests/e2e/pagecore_host/host_start.h"

using pagecore_host::CommandOption;

int main(int argc, char** argv) {
  pagecore_host::BeforeApplication();
  QApplication application(argc, argv);
  int child_code = 0;
  if (pagecore_host::RunIfEngineChild(&child_code))
    return child_code;

  pagecore_host::EventLog log(CommandOption(argc, argv, "events"));
  pagecore_host::HostCallback callback(&log);
  PageCore::SetCallback(&callback);
  CCefManager::getInstance().initializeCef(nullptr);
  log.Write("initialized");

  const int width = std::stoi(CommandOption(argc, argv, "width", "683"));
  const int height = std::stoi(CommandOption(argc, argv, "height", "768"));
  QWidget window;
  window.setWindowTitle("pagecore_host");
  window.resize(width, height);
  window.show();

  pagecore_host::HostDelegate delegate(&log, &window, CommandOption(argc, argv, "screenshot"));
  PCWebView* view = PCWebView::create(&delegate);
  const std::string url = CommandOption(argc, argv, "url", "about:blank");
  const bool created = view->CreateBrowser(reinterpret_cast<void*>(window.winId()), 0, 0, width,
                                           height, url.c_str());
  log.Write("CreateBrowser", {{"result", created ? "true" : "false"}});
  pagecore_host::CommandReader commands(&log, view);

  CCefManager::getInstance().runMessageLoop();
  PCWebView::destroy(view);
  CCefManager::getInstance().uninitializeCef();
  PageCore::SetCallback(nullptr);
  log.Write("exit");
  return 0;
}
