// app_window_host: the main window over the real PageCore, for the window end-to-end
// tests. It starts PageCore in the program's order, shows the real MainWindow maximised
// (its page is config.json's start page) and writes one JSON line per thing a test waits
// for:
//   {"call":"shown","window":ID}                 the main window (its X11 id) is on screen
//   {"call":"loadEnd","url":U}                   the main view's page has loaded
//   {"call":"dialog","x":X,"y":Y,"w":W,"h":H}    answer to "dialog": where it shows
//   {"call":"mask","visible":0|1,"x":X,"y":Y,"w":W,"h":H}   answer to "mask"
//   {"call":"offer","x":X,"y":Y}                 an update offer shows "Update Now" there
//   {"call":"progress","value":V}                the update progress bar's value changed
//   {"call":"exit"}
// Commands, one per line on stdin:
//   dialog           opens an update offer dialog (which asks for the dialog mask)
//   mask             the dialog mask window's state and global geometry
//   move X Y         moves the main window (after restoring it)
//   minimize / restore
//   update           registers the window's update manager with PageCore and checks
//   close            closes the main window; the host ends once its browser has closed
//   again PROGRAM ARG  starts PROGRAM with ARG as the program's restarts do
//
//   app_window_host --events=FILE
// It runs in the HOME and program folder it is given (PLAT_PROGRAM_DIR with config.json and
// a pagehost).
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/cef_view.h"
#include "app/dialogs/alpha_layout_mask_widget.h"
#include "app/dialogs/dialog_update.h"
#include "app/dialogs/dialog_updating.h"
#include "app/dialogs/update_wnd_manager.h"
#include "app/main_window.h"
#include "app/resources/app_resources.h"
#include "app/util.h"
#include "ceflib/common/browser/cef_manager.h"
#include "ceflib/common/browser/page_core_api.h"
#include "tests/e2e/pagecore_host/event_log.h"
#include "tests/e2e/pagecore_host/host_options.h"
#include "tests/e2e/pagecore_host/host_start.h"
#include "tests/e2e/pagecore_host/line_reader.h"

namespace {

using pagecore_host::EventLog;

std::string N(int value) {
  return std::to_string(value);
}

std::vector<std::pair<std::string, std::string>> Rect(const QRect& r) {
  return {{"x", N(r.x())}, {"y", N(r.y())}, {"w", N(r.width())}, {"h", N(r.height())}};
}

class WindowHost {
 public:
  WindowHost(EventLog* log, MainWindow* window) : log_(log), window_(window) {
    // The update windows come and go: watched on a short tick.
    QObject::connect(&watch_, &QTimer::timeout, [this] { Watch(); });
    watch_.start(50);
  }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "dialog") {
      auto* dialog = new DialogUpdate(window_);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->fillOffer("3.4.0", "notes");
      dialog->showDialog();
      dialog->centerOnScreen();
      QTimer::singleShot(300, dialog, [this, dialog] {
        log_->Write("dialog", Rect(QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size())));
      });
    } else if (verb == "mask") {
      AlphaLayoutMaskWidget* mask = window_->dialogMaskWidget();
      auto fields = Rect(mask->geometry());
      fields.insert(fields.begin(), {"visible", mask->isVisible() ? "1" : "0"});
      log_->Write("mask", fields);
    } else if (verb == "move") {
      int x = 0, y = 0;
      in >> x >> y;
      window_->showNormal();
      window_->move(x, y);
    } else if (verb == "minimize") {
      window_->showMinimized();
    } else if (verb == "restore") {
      window_->showNormal();
    } else if (verb == "update") {
      PageCore_UpdateInit(window_->updateWndManager());
      window_->updateWndManager()->checkUpdate(false);
    } else if (verb == "close") {
      window_->close();
    } else if (verb == "again") {
      std::string program, argument;
      in >> program >> argument;
      startProgramAgain(QString::fromStdString(program), QString::fromStdString(argument));
    }
  }

 private:
  void Watch() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* offer = qobject_cast<DialogUpdate*>(widget);
      if (offer && offer->isVisible() && !offerSeen_) {
        auto* button = offer->findChild<QPushButton*>("btnUpdate");
        const QPoint centre = button->mapToGlobal(button->rect().center());
        // The window manager may still place the dialog after it is shown: report the
        // button once the window is exposed and has kept its place for one tick.
        const bool exposed = offer->windowHandle() && offer->windowHandle()->isExposed();
        if (exposed && centre == offerCentre_) {
          offerSeen_ = true;
          log_->Write("offer", {{"x", N(centre.x())}, {"y", N(centre.y())}});
        }
        offerCentre_ = exposed ? centre : QPoint(-1, -1);
      }
    }
    if (DialogUpdating* progress = CUpdateWndManager::progressDialog()) {
      const int value = progress->findChild<QProgressBar*>("progressBar")->value();
      if (value != lastProgress_) {
        lastProgress_ = value;
        log_->Write("progress", {{"value", N(value)}});
      }
    }
  }

  EventLog* log_;
  MainWindow* window_;
  QTimer watch_;
  bool offerSeen_ = false;
  QPoint offerCentre_{-1, -1};
  int lastProgress_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  pagecore_host::BeforeApplication();
  QApplication application(argc, argv);
  int child_code = 0;
  if (pagecore_host::RunIfEngineChild(&child_code))
    return child_code;
  initAppResources();
  Util::setGuiThread();

  EventLog log(pagecore_host::CommandOption(argc, argv, "events"));
  CCefManager::getInstance().initializeCef(nullptr);
  auto* window = new MainWindow();
  window->showMaximized();
  QTimer::singleShot(0, window, [&log, window] {
    log.Write("shown", {{"window", std::to_string(window->winId())}});
  });
  QObject::connect(window->mainView(), &CefView::browserLoadEnd, window,
                   [&log](CefView*, const QString& url) {
                     log.Write("loadEnd", {{"url", EventLog::JsonText(url.toUtf8().constData())}});
                   });
  WindowHost host(&log, window);
  pagecore_host::LineReader commands([&host](const std::string& line) { host.Run(line); });

  CCefManager::getInstance().runMessageLoop();
  PageCore_UpdateRelease();
  delete window;
  CCefManager::getInstance().uninitializeCef();
  log.Write("exit");
  return 0;
}
