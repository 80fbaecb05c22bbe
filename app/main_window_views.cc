// MainWindow's browser views, sub-views and closing.
#include <QCloseEvent>
#include <QDebug>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

#include "app/cef_popup_browser_window.h"
#include "app/cef_view.h"
#include "app/dialogs/frame_entering_na_room.h"
#include "app/dialogs/widget_registry.h"
#include "app/local_log.h"
#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "ceflib/common/browser/cef_manager.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

constexpr int kUrlBufferSize = 1024;

// True when none of the window's views has a browser that is still open.
bool NoBrowserOpen(const QHash<CefView*, bool>& views) {
  // With no views at all the result is true, which lets a window that has no browser finish
  // closing.
  for (CefView* view : views.keys()) {
    if (!view->isBrowserClosed())
      return false;
  }
  return true;
}

}  // namespace

// Replaces the main view: the old one is let go first, so mainCef refers to one view at a time. An
// empty url means the default address.
void MainWindow::createMainCef(const QString& url) {
  destroyMainCef();
  QString address = url;
  if (address.isEmpty()) {
    // One zeroed byte lies beyond the size passed on, so the text stays terminated even when all
    // 1024 bytes are filled.
    char buffer[kUrlBufferSize + 1] = {};
    PageCore_GetBrowserDefaulURL(buffer, kUrlBufferSize);
    address = QString::fromUtf8(buffer);
  }
  // The page gets what the caption leaves: a window of 800 x 600 with a caption of 30 gives 800 x
  // 570.
  const QRect rect(0, 0, width(), height() - ui->caption->height());
  // onBrowserAdded recognises the main view by comparing it with mainCef, so the member must be
  // filled by the time that runs.
  createView(ui->subViewStackedWidget, address, rect, &mainCef);
  // Queued, because the slot lets go of the very view that sends the signal.
  connect(mainCef, &CefView::signal_browserReload, this, &MainWindow::slot_browserReload,
          Qt::QueuedConnection);
  ui->subViewStackedWidget->addWidget(mainCef);
  reportQosEvent(QStringLiteral("app_ui_maincef"),
                 QStringLiteral("new: %1 url=%2").arg(addressText(mainCef), address));
}

// Takes the view off the window and asks its browser to close, but does not delete the view. Its
// removal follows in OnBrowserOnBeforeClose, once the browser reports closing.
void MainWindow::destroyMainCef() {
  if (!mainCef)
    return;
  reportQosEvent(QStringLiteral("app_ui_maincef"),
                 QStringLiteral("destory: %1").arg(addressText(mainCef)));
  CefView* view = mainCef;
  view->hide();
  // Without a parent the view is no longer deleted along with the stacked area while its browser
  // is still closing.
  view->setParent(nullptr);
  ui->subViewStackedWidget->removeWidget(view);
  view->closeBrowser();
  mainCef = nullptr;
}

// The view's own signals are connected queued, so their handlers run from the event loop and not
// inside the code that emits them.
void MainWindow::onBrowserAdded(CefView* view) {
  connect(view, &CefView::browserOnBeforeClose, this, &MainWindow::OnBrowserOnBeforeClose,
          Qt::QueuedConnection);
  if (view == mainCef) {
    // The page's title never becomes the window's title, which stays "TUTORLY".
    connect(
        view, &CefView::setWindowTitle, this, [](QByteArray) {}, Qt::QueuedConnection);
    // A fallback against a dangling pointer: destroyMainCef and closeEvent normally clear mainCef
    // earlier. The comparison leaves a newer main view alone.
    connect(view, &QObject::destroyed, this, [this, view] {
      if (mainCef == view) {
        reportQosEvent(QStringLiteral("app_ui_avoid_crash"),
                       QStringLiteral("cef should be nullptr, but it isn't!"));
        mainCef = nullptr;
      }
    });
  }
  // closeEvent reads this flag: while it is false there is no browser whose closing is worth
  // waiting for.
  connect(
      view, &CefView::browserCreated, this, [this](CefView*) { browserWasCreated = true; },
      Qt::QueuedConnection);
  connect(
      view, &CefView::browserLoadError, this, [this](CefView*) { slot_swtichToSubView(0); },
      Qt::QueuedConnection);
  connect(view, &CefView::setFullscreen, this, &MainWindow::setFullScreenMode,
          Qt::QueuedConnection);
  connect(view, &CefView::signal_shortCut, this, &MainWindow::slot_cefShortCut,
          Qt::QueuedConnection);
}

void MainWindow::onBrowserRemoved(CefView*) {}

QWidget* MainWindow::topLevelWidget() {
  return this;
}

void MainWindow::slot_browserReload(QString url) {
  reportQosEvent(QStringLiteral("app_new_maincef_from"), QStringLiteral("Reload"));
  destroyMainCef();
  createMainCef(url);
  // Adding a view does not bring it to the front while another page is current, so the switch is
  // made here; it also removes the entering frame.
  slot_swtichToSubView(0, QString());
}

void MainWindow::slot_ShowWebClassUI(QString url, QString, QString, QString, QString) {
  reportQosEvent(QStringLiteral("app_new_maincef_from"), QStringLiteral("enterWebClass"));
  qDebug() << "----------------slot_ShowWebClassUI--";
  destroyMainCef();
  createMainCef(url);
  slot_swtichToSubView(0, QString());
}

void MainWindow::slot_browserOnNewTab(QString url, QString title) {
  reportQosEvent(QStringLiteral("app_new_maincef_from"), QStringLiteral("newTab"));
  auto* popup = new CefPopupBrowserWindow(url, title, nullptr);
  // The popup is the timer's context, so nothing is called if it is deleted first.
  QTimer::singleShot(0, popup, [popup] { popup->showAndFollowScreen(); });
}

void MainWindow::slot_swtichToSubView(int type) {
  slot_swtichToSubView(type, QString());
}

// The table starts with the removal of the entering frame, so any type other than 1 removes it.
// Type 1 replaces that entry with creating and showing the frame. For type 0 the main view becomes
// current before the frame goes.
void MainWindow::slot_swtichToSubView(int type, QString) {
  reportUiSlot(QStringLiteral("signal_switchSubView : %1").arg(type));
  std::map<int, std::function<void()>> operations = {{1, [this] { deleteEnteringFrame(); }}};
  QStackedWidget* stack = ui->subViewStackedWidget;
  if (type == 0) {
    if (mainCef)
      stack->setCurrentWidget(mainCef);
  } else if (type == 1) {
    if (enteringFrame && stack->currentWidget() == enteringFrame) {
      reportUiLog(QStringLiteral("signal_switchSubView ignore! : %1").arg(type));
      return;
    }
    operations[1] = [this] {
      createEnteringFrame();
      ui->subViewStackedWidget->setCurrentWidget(enteringFrame);
    };
  }
  for (auto& entry : operations)
    entry.second();
  stack->update();
}

void MainWindow::createEnteringFrame() {
  if (enteringFrame)
    return;
  reportUiLog(QStringLiteral("MainWindow:create enterIng"));
  enteringFrame = new FrameEnteringNARoom(this);
  ui->subViewStackedWidget->addWidget(enteringFrame);
}

void MainWindow::deleteEnteringFrame() {
  if (!enteringFrame)
    return;
  reportUiLog(QStringLiteral("MainWindow:delete enterIng"));
  ui->subViewStackedWidget->removeWidget(enteringFrame);
  // Deletion waits for the event loop, so a call that began in the frame itself can still return.
  // The cleared pointer lets createEnteringFrame build a new one at once.
  enteringFrame->deleteLater();
  enteringFrame = nullptr;
}

void MainWindow::OnBrowserOnBeforeClose(CefView* view) {
  reportUiLog(QStringLiteral("MainWindow:browser_destroyed_"));
  // The view leaves the list before DestoryWindowIfDone looks through it.
  removeView(view);
  browserWasClosed = true;
  DestoryWindowIfDone();
}

void MainWindow::DestoryWindowIfDone() {
  reportUiLog(QStringLiteral("MainWindow:DestoryWindowIfDone"));
  // A requested close also ends the loop when no browser is left open to report closing
  // (a close before any browser existed, or while all of them were already closed):
  // otherwise the program would wait forever, hidden, holding the instance lock.
  if ((browserWasClosed && closeRequested) || closeAccepted ||
      (closeRequested && NoBrowserOpen(views()))) {
    reportUiLog(QStringLiteral("MainWindow:quitMessageLoop"));
    CCefManager::getInstance().quitMessageLoop();
    return;
  }
  // A view closed by a reload also sets this flag. Without the reset, a later close request would
  // end the loop on the strength of that old report.
  browserWasClosed = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window manager's close (Alt+F4, the task bar) arrives as a spontaneous close event.
  if (event->spontaneous())
    reportClick(QStringLiteral("app_syscommand_close"));
  // A normal close accepts the event and takes one of three ways: no browser was ever created, so
  // the loop ends at once; all are closing already, so only the request is noted; or the browsers
  // are told to close now.
  if (!Util::isQuitting()) {
    WidgetRegistry::instance()->closeAll();
    event->accept();
    if (!browserWasCreated) {
      closeAccepted = true;
      closeRequested = true;
      closeAllBrowser();
      DestoryWindowIfDone();
      return;
    }
    if (isAllBrowserClosing()) {
      closeRequested = true;
      // Browsers that are all closed will send no further report, so the loop must be ended from
      // here.
      if (NoBrowserOpen(views()))
        DestoryWindowIfDone();
      return;
    }
    reportUiLog(QStringLiteral("MainWindow:close normal first time"));
    closeAllBrowser();
    closeRequested = true;
    return;
  }
  // From here on any call of DestoryWindowIfDone ends the loop, whatever the other flags say.
  closeAccepted = true;
  reportUiLog(QStringLiteral("MainWindow:close by quit"));
  CLocalLog::instance()->flush();
  mainCef = nullptr;
  if (isAllBrowserClosed()) {
    event->accept();
    closeRequested = true;
    DestoryWindowIfDone();
  } else {
    // The window is kept but hidden while its browsers close; the first report through
    // OnBrowserOnBeforeClose then ends the loop.
    event->ignore();
    closeAllBrowser();
    hide();
  }
  releaseUpdateManager();
}
