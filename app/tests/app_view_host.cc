// app_view_host: one browser view (CefView) over the real PageCore, filling a top-level
// window, for the view's end-to-end tests. It starts PageCore in the program's order, shows
// the window, makes the view in it and writes one JSON line per thing a test waits for:
//   {"call":"shown","window":ID}          the top-level window (its X11 id) is on screen
//   {"call":"current","page":P,"ms":T}    the view's stack shows P: "start", "page",
//                                         "error" or "crash" (T: ms since the host began)
//   {"call":"loadEnd","url":U,"ms":T}     browserLoadEnd
//   {"call":"loadError"}                  browserLoadError
//   {"call":"reload","url":U}             signal_browserReload (a page's reload button)
//   {"call":"button","x":X,"y":Y}         answer to "button"
//   {"call":"exit"}
// Commands, one per line on stdin:
//   mask OPACITY   showBrowserOpacityAlphaLayoutMask(OPACITY)
//   button         the screen centre of the shown page's reload button (x and y -1 if none)
//   close          closes the browser; the host ends with 0 once it has closed
//
//   app_view_host --url=URL --events=FILE [--width=W --height=H] [--start-view-timeout=MS]
// --start-view-timeout replaces the start view's 10 s time-out, for runs whose first load
// may take longer than that.
// It runs in the HOME and program folder it is given (PLAT_PROGRAM_DIR with config.json and
// a pagehost).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <sstream>
#include <string>

#include "app/cef_view.h"
#include "app/dialogs/classroom_crash_widget.h"
#include "app/dialogs/network_error_widget.h"
#include "app/resources/app_resources.h"
#include "app/start_view.h"
#include "ceflib/common/browser/cef_manager.h"
#include "tests/e2e/pagecore_host/event_log.h"
#include "tests/e2e/pagecore_host/host_options.h"
#include "tests/e2e/pagecore_host/host_start.h"
#include "tests/e2e/pagecore_host/line_reader.h"

namespace {

using pagecore_host::CommandOption;
using pagecore_host::EventLog;

std::string Text(const QString& text) {
  return EventLog::JsonText(text.toUtf8().constData());
}

const char* PageName(CefView* view, QWidget* page) {
  if (page == view->container())
    return "page";
  if (page == view->errorPage())
    return "error";
  if (page == view->crashPage())
    return "crash";
  if (page && page == view->startView())
    return "start";
  return "other";
}

// Logs the view's signals and page changes, and runs the commands.
class ViewHost {
 public:
  ViewHost(EventLog* log, CefView* view) : log_(log), view_(view) {
    clock_.start();
    QObject::connect(view->stack(), &QStackedWidget::currentChanged, view,
                     [this] { LogCurrent(); });
    QObject::connect(view, &CefView::browserLoadEnd, view, [this](CefView*, const QString& url) {
      log_->Write("loadEnd", {{"url", Text(url)}, {"ms", Ms()}});
    });
    QObject::connect(view, &CefView::browserLoadError, view,
                     [this](CefView*) { log_->Write("loadError"); });
    QObject::connect(view, &CefView::signal_browserReload, view, [this](const QString& url) {
      log_->Write("reload", {{"url", Text(url)}});
    });
    QObject::connect(view, &CefView::browserOnBeforeClose, view,
                     [](CefView*) { CCefManager::getInstance().quitMessageLoop(); });
    LogCurrent();
  }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "mask") {
      double opacity = 0;
      in >> opacity;
      view_->showBrowserOpacityAlphaLayoutMask(opacity);
    } else if (verb == "button") {
      QPoint centre(-1, -1);
      QWidget* page = view_->stack()->currentWidget();
      auto* button = page ? page->findChild<QPushButton*>() : nullptr;
      if (button && button->isVisible())
        centre = button->mapToGlobal(button->rect().center());
      log_->Write("button", {{"x", std::to_string(centre.x())}, {"y", std::to_string(centre.y())}});
    } else if (verb == "close") {
      view_->closeAllBrowsers(true);
    }
  }

 private:
  std::string Ms() const { return std::to_string(clock_.elapsed()); }
  void LogCurrent() {
    log_->Write("current",
                {{"page", EventLog::JsonText(PageName(view_, view_->stack()->currentWidget()))},
                 {"ms", Ms()}});
  }

  EventLog* log_;
  CefView* view_;
  QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  pagecore_host::BeforeApplication();
  QApplication application(argc, argv);
  int child_code = 0;
  if (pagecore_host::RunIfEngineChild(&child_code))
    return child_code;
  initAppResources();

  EventLog log(CommandOption(argc, argv, "events"));
  CCefManager::getInstance().initializeCef(nullptr);

  const int width = std::stoi(CommandOption(argc, argv, "width", "640"));
  const int height = std::stoi(CommandOption(argc, argv, "height", "480"));
  QWidget window;
  window.setWindowTitle(QStringLiteral("app_view_host"));
  window.resize(width, height);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.show();
  log.Write("shown", {{"window", std::to_string(window.winId())}});

  // Like a main window's view: made once the window is up, at the window's rectangle.
  const QString url = QString::fromStdString(CommandOption(argc, argv, "url", "about:blank"));
  auto* view = new CefView(url, QRect(0, 0, width + 1, height + 1), &window);
  layout->addWidget(view);
  const std::string timeout = CommandOption(argc, argv, "start-view-timeout");
  if (!timeout.empty())
    view->setStartViewTimeout(std::stoi(timeout));
  ViewHost host(&log, view);
  pagecore_host::LineReader commands([&host](const std::string& line) { host.Run(line); });

  CCefManager::getInstance().runMessageLoop();
  delete view;
  CCefManager::getInstance().uninitializeCef();
  log.Write("exit");
  return 0;
}
