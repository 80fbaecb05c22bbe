/*
 * Runs a browser dialog whose life depends on its browsers: the window is deleted once the views
 * it lists are gone. Both constructors go through construct(), which builds the form, the caption
 * handling and the geometry, then the view. The base class lists a new view and calls back
 * onBrowserAdded(), where its signals are wired. A first close request asks the browsers to close;
 * their report arrives later at OnBrowserOnBeforeClose(), which takes the view off the list and
 * lets deleteIfDone() decide. mainView_ is the current view or null, so navigation code tests it
 * first.
 */
#include "app/cef_popup_browser_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/cef_view.h"
#include "app/dialogs/widget_registry.h"
#include "app/local_log.h"
#include "app/popup_window_ui.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "app/window_handler.h"
#include "app/x11_windows.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;
constexpr int kOffset = 40;
constexpr int kUrlBufferSize = 1024;

// v / ratio, truncated.
int Scaled(int v, double ratio) {
  return static_cast<int>(v / ratio);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

}  // namespace

CefPopupBrowserWindow::CefPopupBrowserWindow(const QString& url,
                                             const QString& title,
                                             QWidget* parent)
    : QDialog(parent), url(url), title(title) {
  construct();
}

CefPopupBrowserWindow::CefPopupBrowserWindow(void* popupInfo, QWidget* parent)
    : QDialog(parent), popupInfo(popupInfo) {
  construct();
}

void CefPopupBrowserWindow::construct() {
  // Paired with onWidgetDestroyed(), the first call of the destructor.
  WidgetRegistry::instance()->add(this);
  ui = new Ui_PopupWindow;
  ui->setupUi(this);
  // Qt can end the application when the last window with this attribute closes; this window must
  // not count as one.
  setAttribute(Qt::WA_QuitOnClose, false);
  initUI();
}

CefPopupBrowserWindow::~CefPopupBrowserWindow() {
  WidgetRegistry::instance()->onWidgetDestroyed(this);
  // The views go with the window's children, after this destructor: their signals must
  // not reach the half-destroyed window.
  for (CefView* view : views().keys())
    disconnect(view, nullptr, this, nullptr);
  mainView_ = nullptr;
  delete ui;
  ui = nullptr;
}

// An available area of 1366 x 560 gives 800 x 560 and sets *cut, which initGeometry() takes as the
// sign to fill the area.
QSize CefPopupBrowserWindow::minimumSizeFor(const QSize& available, bool* cut) {
  *cut = available.width() < kMinimumWidth || available.height() < kMinimumHeight;
  return QSize(qMin(kMinimumWidth, available.width()), qMin(kMinimumHeight, available.height()));
}

// Picks a size by the available width, centres it and shifts it right and down by kOffset. The
// steps are divided by the ratio to compare with the available size. At ratio 1, 1920 x 1040 gives
// 1594 x 940 at x = (1920 - 1594) / 2 + 40 = 203 and y = (1040 - 940) / 2 + 40 = 90.
QRect CefPopupBrowserWindow::firstGeometryFor(const QSize& available, double ratio) {
  const int w = available.width();
  const int h = available.height();
  QSize size;
  // Truncation decides at the limits: at ratio 1.5, 2560 becomes 1706, so an area 1706 wide still
  // lands here and gets a window 1365 wide.
  if (w >= Scaled(2560, ratio))
    size = QSize(Scaled(2048, ratio), qMin(Scaled(1152, ratio), h));
  else if (w > Scaled(1920, ratio))
    size = QSize(Scaled(1920, ratio), qMin(Scaled(1080, ratio), h));
  else if (w == Scaled(1920, ratio))
    size = QSize(Scaled(1594, ratio), qMin(Scaled(940, ratio), h));
  else if (w >= Scaled(1280, ratio))
    size = QSize(Scaled(1280, ratio), qMin(Scaled(740, ratio), h));
  else
    size = QSize(Scaled(1024, ratio), Scaled(600, ratio));
  return QRect(QPoint((w - size.width()) / 2 + kOffset, (h - size.height()) / 2 + kOffset), size);
}

bool CefPopupBrowserWindow::applyMinimumSize() {
  // Without a window handle there is no screen to ask for, so the primary one is used; after a
  // screen change the handle names the new screen.
  QScreen* screen =
      windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : PrimaryScreen();
  bool cut = false;
  setMinimumSize(minimumSizeFor(screen->availableGeometry().size(), &cut));
  return cut;
}

void CefPopupBrowserWindow::initGeometry() {
  const QRect available = PrimaryScreen()->availableGeometry();
  // The minimum is set first because resize() below is held to it: at ratio 2 an area of 1280 x
  // 720 asks for 1024 x 576 and gets 1024 x 600.
  if (applyMinimumSize()) {
    setGeometry(available);
    return;
  }
  const QRect first = firstGeometryFor(available.size(), Util::devicePixelRatioOf(this));
  resize(first.size());
  move(first.topLeft());
}

void CefPopupBrowserWindow::showAndFollowScreen() {
  show();
  // The handle is null until the native window exists, which show() brings about, so the
  // connection has to come after it.
  if (QWindow* window = windowHandle())
    connect(window, &QWindow::screenChanged, this, [this] { applyMinimumSize(); });
}

void CefPopupBrowserWindow::initUI() {
  ui->hFrameCaption->removeItem(ui->horizontalSpacer);
  // removeItem() leaves the spacer to the caller, so it is deleted here and the form's pointer
  // cleared.
  delete ui->horizontalSpacer;
  ui->horizontalSpacer = nullptr;

  Qt::WindowFlags flags = windowFlags() | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint;
  // The type bits are cleared and replaced by Qt::Dialog; the button hints lie outside the mask
  // and survive.
  flags &= ~Qt::WindowType_Mask;
  setWindowFlags(flags | Qt::Dialog);

  windowHandler = new WindowHandler(this, ui->rootLayout, ui->hFrameCaption, ui->macSysBtns,
                                    ui->winSysBtns, false);
  windowHandler->init(WindowHandler::kFrameResizable, true);
  // This button changes the window state alone: leaving full screen goes to maximised, and neither
  // the caption nor maximizedBeforeFullScreen is touched, unlike in setFullScreenMode().
  connect(windowHandler, &WindowHandler::fullSrceenClicked, this, [this] {
    if (isFullScreen())
      showMaximized();
    else
      showFullScreen();
  });
  connect(windowHandler, &WindowHandler::maxClicked, this, &QWidget::showMaximized);
  connect(windowHandler, &WindowHandler::minClicked, this, &QWidget::showMinimized);
  connect(windowHandler, &WindowHandler::closeClicked, this, &QWidget::close);
  connect(windowHandler, &WindowHandler::restoreClicked, this, &QWidget::showNormal);

  // Geometry comes before the view, since viewRect() takes its size from the window.
  initGeometry();
  createView();
  setWindowTitle(title);
  setWindowIcon(QIcon(QStringLiteral(":/icon/icon")));
}

QRect CefPopupBrowserWindow::viewRect() const {
  return QRect(0, 0, width(), height() - ui->lblCaption->height());
}

void CefPopupBrowserWindow::createView() {
  if (!popupInfo) {
    CefTopLevelWidgetBase::createView(this, url, viewRect(), &mainView_);
    // Queued, because the slot hides, unparents and closes the very view that emits the signal; it
    // has to run after the emitting code has returned.
    connect(mainView_, &CefView::signal_browserReload, this,
            &CefPopupBrowserWindow::slot_browserReload, Qt::QueuedConnection);
    ui->webViews->addWidget(mainView_);
    connect(
        mainView_, &CefView::setWindowTitle, this, [this](QByteArray) { onTitleChanged(); },
        Qt::QueuedConnection);
  }
  for (QPushButton* button : {ui->btnPrew, ui->btnNext, ui->btnRefresh}) {
    // Empties the label at the click; onTitleChanged() fills it again.
    connect(button, &QPushButton::clicked, ui->lblCaption, &QLabel::clear);
    button->setCursor(Qt::ArrowCursor);
  }
}

// addView() calls this for a view not yet listed, so connections are not doubled. Queued delivery
// lets the browser's closing code return before the view is unlisted and scheduled for deletion.
void CefPopupBrowserWindow::onBrowserAdded(CefView* view) {
  connect(view, &CefView::browserOnBeforeClose, this,
          &CefPopupBrowserWindow::OnBrowserOnBeforeClose, Qt::QueuedConnection);
  connect(view, &CefView::setFullscreen, this, &CefPopupBrowserWindow::setFullScreenMode,
          Qt::QueuedConnection);
  if (view == mainView_) {
    // Reload and close clear mainView_ before the view goes. A view that dies while still the main
    // one is reported, and the pointer is cleared so that later calls find null instead of a dead
    // object.
    connect(view, &QObject::destroyed, this, [this, view] {
      if (mainView_ == view) {
        reportQosEvent(
            QStringLiteral("app_ui_avoid_crash"),
            QStringLiteral("CefPopupBrowserWindow: cef should be nullptr, but it isn't!"));
        mainView_ = nullptr;
      }
    });
  }
}

void CefPopupBrowserWindow::onBrowserRemoved(CefView*) {}

QWidget* CefPopupBrowserWindow::topLevelWidget() {
  return this;
}

void CefPopupBrowserWindow::onTitleChanged() {
  // A resize nudge makes the window manager repaint the frameless caption.
  if (!isMaximized()) {
    const QSize size = this->size();
    resize(size.width(), size.height() + 1);
    resize(size);
  }
  // The label takes the window's own title; the text carried by the signal is not used.
  ui->lblCaption->setText(windowTitle());
}

void CefPopupBrowserWindow::setFullScreenMode(bool on) {
  if (on) {
    // Has to be read before showFullScreen() changes the state: a maximised window then returns to
    // maximised, another to normal.
    maximizedBeforeFullScreen = isMaximized();
    ui->caption->hide();
    x11windows::SetKeepAbove(winId(), true);
    showFullScreen();
    if (mainView_)
      mainView_->setBrowserFocus();
    return;
  }
  ui->caption->show();
  x11windows::SetKeepAbove(winId(), false);
  // Back to the state before full screen, as the main window does.
  if (maximizedBeforeFullScreen)
    showMaximized();
  else
    showNormal();
}

void CefPopupBrowserWindow::slot_PopupWindow(void* pPopupBrowserInfo) {
  // The pop-up has no parent, so this window does not delete it; childPopups is the link through
  // which closeChildPopups() reaches it.
  auto* popup = new CefPopupBrowserWindow(pPopupBrowserInfo, nullptr);
  childPopups.insert(popup);
  // By the time destroyed is emitted the widget part is gone, so the pointer serves as a key and
  // is not dereferenced.
  connect(popup, &QObject::destroyed, this,
          [this](QObject* gone) { childPopups.remove(static_cast<QWidget*>(gone)); });
  popup->setAttribute(Qt::WA_DeleteOnClose);
  // Shown from the event loop, after this slot has returned. With the pop-up as context, the call
  // is dropped if it is deleted before then.
  QTimer::singleShot(0, popup, [popup] { popup->showAndFollowScreen(); });
}

void CefPopupBrowserWindow::slot_NewBrowserAsPopup(void*) {}

void CefPopupBrowserWindow::closeChildPopups() {
  // Works on a copy, so that a pop-up leaving childPopups while it closes cannot disturb the loop.
  const QSet<QWidget*> popups = childPopups;
  childPopups.clear();
  for (QWidget* popup : popups)
    popup->close();
}

// Loads into the existing view instead of opening another; without a view the address is dropped.
void CefPopupBrowserWindow::slot_NewBrowser(QString address) {
  if (mainView_)
    mainView_->loadUrl(address);
}

void CefPopupBrowserWindow::slot_CheckCanGoBackOrForward() {
  if (!mainView_)
    return;
  ui->btnPrew->setEnabled(mainView_->canGoBack());
  ui->btnNext->setEnabled(mainView_->canGoForward());
}

// mainView_ is null in a window built from popupInfo and once closing has begun; this handler and
// the two below then do nothing.
void CefPopupBrowserWindow::on_btnPrew_clicked() {
  if (mainView_)
    mainView_->back();
}

void CefPopupBrowserWindow::on_btnNext_clicked() {
  if (mainView_)
    mainView_->forward();
}

void CefPopupBrowserWindow::on_btnRefresh_clicked() {
  if (mainView_)
    mainView_->refresh();
}

// Reloads by replacement: the old view is detached and told to close, and a new view with its own
// browser takes its place.
void CefPopupBrowserWindow::slot_browserReload(QString address) {
  if (mainView_) {
    // The old view stays listed until its browser reports closing.
    CefView* old = mainView_;
    old->hide();
    // Without a parent the old view is no longer deleted along with the window; removeView()
    // deletes it after its browser has closed.
    old->setParent(nullptr);
    ui->webViews->removeWidget(old);
    old->closeBrowser();
    mainView_ = nullptr;
  }
  if (address.isEmpty()) {
    // One byte more than the call is told of, and zeroed, so that text filling all 1024 bytes
    // still ends in a terminator.
    char buffer[kUrlBufferSize + 1] = {};
    PageCore_GetBrowserDefaulURL(buffer, kUrlBufferSize);
    address = QString::fromUtf8(buffer);
  }
  // The new view is listed like the first one, so that closing the window closes it and
  // the old view's closing does not take the window with it.
  CefTopLevelWidgetBase::createView(this, address, viewRect(), &mainView_);
  connect(mainView_, &CefView::signal_browserReload, this,
          &CefPopupBrowserWindow::slot_browserReload, Qt::QueuedConnection);
  ui->webViews->addWidget(mainView_);
}

// After a reload the list holds the old and the new view. The old one's report leaves one entry,
// so the window stays although browserWasClosed is now true; when the new one reports, the list is
// empty and the window is deleted.
void CefPopupBrowserWindow::OnBrowserOnBeforeClose(CefView* view) {
  reportUiLog(QStringLiteral("browser_destroyed_"));
  removeView(view);
  browserWasClosed = true;
  deleteIfDone();
}

void CefPopupBrowserWindow::deleteIfDone() {
  // Only once no listed browser is left: a reload's old view closing must not take the
  // window (and the new view) with it.
  if ((browserWasClosed || closeAccepted || closeRequested) && views().isEmpty())
    deleteLater();
}

void CefPopupBrowserWindow::closeEvent(QCloseEvent* event) {
  if (Util::isQuitting()) {
    closeAccepted = true;
    reportUiLog(QStringLiteral("CefPopupBrowserWindow:close by quit"));
    CLocalLog::instance()->flush();
    mainView_ = nullptr;
    // With nothing listed the window can go now. Otherwise the event is ignored and the window
    // just hidden, because it must live on to receive the closing reports.
    if (isAllBrowserClosed()) {
      event->accept();
      closeRequested = true;
      deleteIfDone();
    } else {
      event->ignore();
      closeAllBrowser();
      hide();
    }
    return;
  }
  // True for an empty list as well, so a window without views comes here on its first close
  // request.
  if (isAllBrowserClosing()) {
    reportUiLog(QStringLiteral("CefPopupBrowserWindow:close second time"));
    closeRequested = true;
    // Frees the native window while the object itself stays until its last listed view has been
    // removed.
    destroy(true, true);
    deleteIfDone();
    return;
  }
  reportUiLog(QStringLiteral("CefPopupBrowserWindow:close normal first time"));
  event->ignore();
  // Cleared before closing starts, so that the caption's buttons no longer reach a view that is
  // going away.
  mainView_ = nullptr;
  closeAllBrowser();
}

bool CefPopupBrowserWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  // The handler sees the message first; what it claims does not reach QDialog, and *result is then
  // its answer.
  if (windowHandler && windowHandler->handleNativeEvent(eventType, message, result))
    return true;
  // A press inside the browser reaches the main window's child-press path, which hands
  // the focus to this window's browser.
  return QDialog::nativeEvent(eventType, message, result);
}

void CefPopupBrowserWindow::paintEvent(QPaintEvent* event) {
  event->ignore();
  if (windowHandler)
    windowHandler->paintFrame(event);
}

void CefPopupBrowserWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
}

void CefPopupBrowserWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
}
