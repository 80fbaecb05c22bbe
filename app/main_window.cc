#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/app_config.h"
#include "app/browser_click_event.h"
#include "app/cef_view.h"
#include "app/dialogs/alpha_layout_mask_widget.h"
#include "app/dialogs/dialog_choose_config.h"
#include "app/dialogs/update_wnd_manager.h"
#include "app/embedded_browser_owner.h"
#include "app/main_window_ui.h"
#include "app/qos_report.h"
#include "app/window_handler.h"
#include "app/x11_windows.h"

namespace {

MainWindow* g_instance = nullptr;

constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;
constexpr int kInset = 50;
constexpr int kKeyC = 67;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow) {
  g_instance = this;
  ui->setupUi(this);
  for (QPushButton* button : {ui->pb_back, ui->pb_forward, ui->pb_refresh, ui->pb_home})
    button->hide();
  setAttribute(Qt::WA_NoSystemBackground, false);
  setAttribute(Qt::WA_NativeWindow, true);
  setWindowFlag(Qt::WindowTitleHint);
  setWindowFlag(Qt::WindowSystemMenuHint);
  setWindowFlag(Qt::WindowCloseButtonHint);
  setWindowFlag(Qt::WindowMinimizeButtonHint);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  ui->horizontalSpacer_2->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
  ui->lblCaption->setStyleSheet(QStringLiteral("font: 12px;color:#212121;"));
  ui->rootLayout->setContentsMargins(1, 1, 1, 1);
  ui->sysmenu_win->setVisible(true);
  ui->lblCaption->setText(QStringLiteral("TUTORLY"));

  windowHandler = new WindowHandler(this, ui->rootLayout, ui->hFrameCaption, ui->macSysBtns,
                                    ui->winSysBtns, false);
  windowHandler->init(WindowHandler::kFrameResizable, true);
  connect(windowHandler, &WindowHandler::fullSrceenClicked, this, [this] {
    reportClick(QStringLiteral("app_click_fullscreen"));
    if (isFullScreen())
      showMaximized();
    else
      showFullScreen();
  });
  connect(windowHandler, &WindowHandler::maxClicked, this, [this] {
    reportClick(QStringLiteral("app_click_max"));
    showMaximized();
  });
  connect(windowHandler, &WindowHandler::minClicked, this, [this] {
    reportClick(QStringLiteral("app_click_min"));
    showMinimized();
  });
  connect(windowHandler, &WindowHandler::restoreClicked, this, [this] {
    reportClick(QStringLiteral("app_click_restore"));
    showNormal();
  });
  connect(windowHandler, &WindowHandler::closeClicked, this, [this] {
    reportClick(QStringLiteral("app_click_close"));
    close();
  });
  connect(this, &MainWindow::signal_ShowWebClassUI, this, &MainWindow::slot_ShowWebClassUI,
          Qt::QueuedConnection);
  connect(this, &MainWindow::signal_browserOnNewTab, this, &MainWindow::slot_browserOnNewTab,
          Qt::QueuedConnection);

  qApp->installEventFilter(this);
  create();
  initGeometry();
  // However it is shown, the minimum follows the window's screen, also when that screen's
  // area changes while the client runs: a screen made smaller than the minimum would leave
  // the window's caption buttons off the screen.
  connect(windowHandle(), &QWindow::screenChanged, this, [this] { adjustMinimumSize(); });
  const auto follow = [this](QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { adjustMinimumSize(); });
  };
  for (QScreen* screen : QGuiApplication::screens())
    follow(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, follow);
  initViews();
  setWindowTitle(QStringLiteral("TUTORLY"));
  setWindowIcon(QIcon(QStringLiteral(":/icon/icon")));
  QTimer::singleShot(0, this, [this] { createUpdateManager(); });
}

MainWindow::~MainWindow() {
  // The views are deleted with the window's children, after this destructor: their
  // signals must not reach the half-destroyed window.
  for (CefView* view : views().keys())
    disconnect(view, nullptr, this, nullptr);
  // Nor the destruction of dialogs that are its children.
  releaseMaskWidgets();
  delete ui;
  ui = nullptr;
  g_instance = nullptr;
}

MainWindow* MainWindow::instance() {
  return g_instance;
}

QSize MainWindow::minimumSizeFor(const QRect& available, const QMargins& frame, bool* tooSmall) {
  int width = kMinimumWidth;
  int height = kMinimumHeight;
  *tooSmall = false;
  if (available.width() < width) {
    width = available.width();
    *tooSmall = true;
  }
  if (available.height() < height) {
    height = available.height();
    *tooSmall = true;
  }
  if (*tooSmall) {
    width -= frame.left() + frame.right();
    height -= frame.top() + frame.bottom();
  }
  return QSize(width, height);
}

QRect MainWindow::firstGeometryFor(const QRect& available, bool tooSmall) {
  return tooSmall ? available : available.adjusted(kInset, kInset, -kInset, -kInset);
}

QMargins MainWindow::frameMargins() const {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return QMargins(qAbs(frame.left() - inner.left()), qAbs(frame.top() - inner.top()),
                  qAbs(frame.right() - inner.right()), qAbs(frame.bottom() - inner.bottom()));
}

void MainWindow::initGeometry() {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  setFrameGeometry(firstGeometryFor(available, adjustMinimumSize()));
}

bool MainWindow::adjustMinimumSize() {
  QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                               : QGuiApplication::primaryScreen();
  bool tooSmall = false;
  setMinimumSize(minimumSizeFor(screen->availableGeometry(), frameMargins(), &tooSmall));
  return tooSmall;
}

void MainWindow::setFrameGeometry(const QRect& r) {
  setGeometry(r.marginsRemoved(frameMargins()));
}

void MainWindow::showAndFollowScreen() {
  // The window follows its screens from its construction on.
  show();
}

void MainWindow::initViews() {
  createMainCef(QString());
  slot_swtichToSubView(0, QString());
  initSystemMenu();
  dialogMask = new AlphaLayoutMaskWidget(this);
  dialogMask->hide();
}

void MainWindow::initSystemMenu() {
  sysMenu = new QMenu(this);
  sysMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  sysMenu->setAttribute(Qt::WA_TranslucentBackground);
  sysMenu->setStyleSheet(
      QStringLiteral("QMenu {font-size: 13px;background:rgba(255,255,255,1);border: 1px solid "
                     "#BBBBBB;border-radius:8px;}QMenu::item {background-color: "
                     "transparent;border-radius:8px;padding-left: 30px;padding-top:8px;"
                     "padding-right: 30px;padding-bottom: 8px;}QMenu::item:selected "
                     "{background: #EEEEEE;}"));
  AppConfig* config = AppConfig::instance();
  QAction* about =
      sysMenu->addAction(QStringLiteral("version ") + (config ? config->version() : QString()));
  connect(about, &QAction::triggered, this, &MainWindow::slot_about);
  QAction* quit = sysMenu->addAction(QStringLiteral("Quit TUTORLY"));
  connect(quit, &QAction::triggered, this, [this] {
    reportClick(QStringLiteral("app_click_quit"));
    close();
  });
  ui->sysmenu_win->setMenu(sysMenu);
  ui->sysmenu_win->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::createUpdateManager() {
  updateManager = new CUpdateWndManager(this);
  updateManager->init();
  updateManager->checkUpdate(false);
}

void MainWindow::releaseUpdateManager() {
  if (updateManager)
    updateManager->release();
}

void MainWindow::resizePages(const QSize& size) {
  QStackedWidget* stack = ui->subViewStackedWidget;
  for (int i = 0; i < stack->count(); ++i)
    stack->widget(i)->resize(size);
}

void MainWindow::resizeEvent(QResizeEvent*) {
  resizePages(ui->subViewStackedWidget->size());
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange)
    return;
  const Qt::WindowStates state = windowState();
  // The window manager focuses the top-level window again after a state change (full
  // screen, maximise): the page gets the keys back once that has happened.
  QTimer::singleShot(0, this, [this] {
    QWidget* browser = isActiveWindow() ? mainBrowserWindow() : nullptr;
    if (browser)
      x11windows::FocusEmbeddedWindow(browser->winId());
  });
  if (state == Qt::WindowMinimized || state == (Qt::WindowMinimized | Qt::WindowMaximized))
    resizePages(QSize(0, 0));
  else if (state == Qt::WindowNoState || state == Qt::WindowMaximized)
    resizePages(ui->subViewStackedWidget->size());
}

void MainWindow::paintEvent(QPaintEvent* event) {
  event->ignore();
  if (windowHandler)
    windowHandler->paintFrame(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  qDebug() << "keyPressEvent" << event->key();
}

bool MainWindow::event(QEvent* event) {
  // A click inside a browser reaches this window as the engine layer's child-press notice:
  // a bare QEvent of the one type the layer registered; other user types pass on.
  // As a parent window told of a press in its child, the window hands keyboard focus to
  // the browser under the pointer.
  const int type = event->type();
  if (type == QEvent::WindowActivate) {
    // As a window system gives the focus back to the child that had it: the page gets the
    // keys again once the window is active (after a second start, a dialog, full screen).
    const bool handled = QMainWindow::event(event);
    if (QWidget* browser = mainBrowserWindow())
      x11windows::FocusEmbeddedWindow(browser->winId());
    return handled;
  }
  if (type == cefshim::BrowserClickEventType()) {
    onBrowserPressed();
    return true;
  }
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && maskFollowing)
    followDialogMask(event);
  // The page's window shows inside its view only after this window became active (once the
  // start view has gone, or in the new view of a reload), so the activation's hand-over
  // found no page: the page takes the keys when it first shows in the active window.
  if (event->type() == QEvent::Expose && watched->isWindowType()) {
    auto* shown = static_cast<QWindow*>(watched);
    if (shown->isExposed() && shown != focusedShownBrowser && isActiveWindow()) {
      QWidget* browser = mainBrowserWindow();
      if (browser && browser->windowHandle() == shown) {
        focusedShownBrowser = shown;
        x11windows::FocusEmbeddedWindow(browser->winId());
      }
    }
  }
  // A browser placed in a view's native window is a top-level widget of its own, embedded
  // below this window only on the X server: its presses are the child presses this window
  // hears of.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    QWidget* top = static_cast<QWidget*>(watched)->window();
    if (top != this && top->windowHandle() && top->windowHandle()->parent() &&
        top->windowHandle()->parent()->type() == Qt::ForeignWindow) {
      // The press may be in a pop-up window's browser: that window focuses its own.
      QWidget* owner = EmbeddedBrowserOwner(top);
      auto* popup = owner != this ? dynamic_cast<CefTopLevelWidgetBase*>(owner) : nullptr;
      if (popup)
        popup->focusBrowserUnderCursor();
      else
        onBrowserPressed();
      // The embedded window takes the X input focus itself (no window manager involved),
      // so that the keys go to the page.
      x11windows::FocusEmbeddedWindow(top->winId());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QWidget* MainWindow::mainBrowserWindow() const {
  if (!mainCef || !mainCef->isVisible() ||
      mainCef->stack()->currentWidget() != mainCef->container())
    return nullptr;
  const QRect area(mainCef->mapToGlobal(QPoint(0, 0)), mainCef->size());
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const QWindow* handle = widget->windowHandle();
    if (widget->isVisible() && handle && handle->parent() &&
        handle->parent()->type() == Qt::ForeignWindow &&
        area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).center())) {
      return widget;
    }
  }
  return nullptr;
}

void MainWindow::dockMenuAboutToShow() {
  if (!windowMenu)
    return;
  windowMenu->clear();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->parentWidget() || widget->windowTitle().isEmpty())
      continue;
    QAction* action = windowMenu->addAction(widget->windowTitle());
    QPointer<QWidget> target(widget);
    connect(action, &QAction::triggered, this, [target] {
      if (target) {
        target->show();
        target->raise();
      }
    });
  }
}

void MainWindow::onBrowserPressed() {
  focusBrowserUnderCursor();
}

void MainWindow::setFullScreenMode(bool on) {
  if (on) {
    x11windows::SetKeepAbove(winId(), true);
    normalState.wasMaximized = isMaximized();
    normalState.geometry = geometry();
    ui->caption->hide();
    // showFullScreen() without its activation request: the window manager answers that
    // request by focusing the top-level window, late, after the page had been given the
    // keys, and what the student types then goes to this window instead of the page.
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                   Qt::WindowFullScreen);
    show();
    if (mainCef)
      mainCef->setBrowserFocus();
    return;
  }
  x11windows::SetKeepAbove(winId(), false);
  if (normalState.wasMaximized) {
    showMaximized();
  } else {
    // A geometry alone leaves the window manager's full-screen state in place.
    showNormal();
    setGeometry(normalState.geometry);
  }
  ui->caption->show();
}

void MainWindow::slot_update() {
  reportClick(QStringLiteral("app_click_update"));
  if (updateManager)
    updateManager->checkUpdate(true);
}

void MainWindow::slot_about() {
  reportClick(QStringLiteral("app_click_about"));
}

void MainWindow::slot_clearCache() {
  reportClick(QStringLiteral("app_click_clearCache"));
}

void MainWindow::slot_CheckCanGoBackOrForward() {
  if (!mainCef)
    return;
  ui->pb_back->setEnabled(mainCef->canGoBack());
  ui->pb_forward->setEnabled(mainCef->canGoForward());
}

void MainWindow::on_pb_back_clicked() {
  if (mainCef)
    mainCef->back();
}

void MainWindow::on_pb_forward_clicked() {
  if (mainCef)
    mainCef->forward();
}

void MainWindow::on_pb_refresh_clicked() {
  if (mainCef)
    mainCef->refresh();
}

void MainWindow::on_pb_home_clicked() {
  AppConfig* config = AppConfig::instance();
  if (mainCef && config)
    mainCef->loadUrl(config->startUrl());
}

void MainWindow::slot_cefShortCut(bool ctrl, bool shift, bool alt, int key) {
  qDebug() << "slot_cefShortCut" << ctrl << shift << alt << key;
  if (!(ctrl && shift && alt && key == kKeyC))
    return;
  DialogChooseConfig dialog(this);
  dialog.exec();
}
