// pagecore_host: a minimal host of PageCore that calls it in the main program's order and
// logs every call it hears, for the end-to-end tests and the start-up benchmark.
//   pagecore_host --url=URL [--events=FILE] [--screenshot=FILE.png] [--width=W --height=H]
// Commands on stdin: see command_reader.h. Exits 0 once the view's last browser has closed.
#include <QApplication>
#include <QWidget>
#include <cstring>
#include <string>

#include "ceflib/common/browser/cef_manager.h"
#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/browser/pc_web_view.h"
#include "tests/e2e/pagecore_host/command_reader.h"
#include "tests/e2e/pagecore_host/event_log.h"
#include "tests/e2e/pagecore_host/host_callback.h"
#include "tests/e2e/pagecore_host/host_delegate.h"

namespace {

std::string Option(int argc, char** argv, const char* name, const std::string& fallback = "") {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return argv[i] + prefix.size();
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  PageCore_ClearBoostIpcFile();
  PageCore_SendPV();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication application(argc, argv);
  if (GetCefProcessType() != BrowserProcess)
    return CefRender().runSubProcess(nullptr);

  pagecore_host::EventLog log(Option(argc, argv, "events"));
  pagecore_host::HostCallback callback(&log);
  PageCore::SetCallback(&callback);
  CCefManager::getInstance().initializeCef(nullptr);
  log.Write("initialized");

  const int width = std::stoi(Option(argc, argv, "width", "683"));
  const int height = std::stoi(Option(argc, argv, "height", "768"));
  QWidget window;
  window.setWindowTitle("pagecore_host");
  window.resize(width, height);
  window.show();

  pagecore_host::HostDelegate delegate(&log, &window, Option(argc, argv, "screenshot"));
  PCWebView* view = PCWebView::create(&delegate);
  const std::string url = Option(argc, argv, "url", "about:blank");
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
