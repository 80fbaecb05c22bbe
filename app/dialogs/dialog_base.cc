/*
 * Keeps a dialog centred over the main window and in step with its state. An event filter on that
 * window moves, hides, shows or closes the dialog, while dialogShown remembers whether it is meant
 * to be open. Shadow painting, native events and the mask go through the window handler, which
 * takes part only after bindWindowHandler has run.
 */
#include "app/dialogs/dialog_base.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/main_window.h"
#include "app/window_handler.h"

CDialogBase::CDialogBase(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Tool), screenParent(parent) {
  // Without a main window there is nothing to follow.
  if (MainWindow* window = MainWindow::instance()) {
    followed = window;
    window->installEventFilter(this);
  }
  setFocusPolicy(Qt::StrongFocus);
}

CDialogBase::~CDialogBase() {
  // The filter is removed only while the followed window is still the current main window.
  if (followed && followed == MainWindow::instance())
    followed->removeEventFilter(this);
}

bool CDialogBase::allowSystemClose() {
  return false;
}

bool CDialogBase::isDialogShown() {
  return dialogShown;
}

void CDialogBase::resetDialogShown() {
  dialogShown = false;
}

void CDialogBase::placeOverMainWindow() {
  MainWindow* window = MainWindow::instance();
  if (!window || !isVisible())
    return;
  const QRect area = window->geometry();
  // With the main window at left 100 and 1000 wide, a dialog 400 wide lands at left 400.
  move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void CDialogBase::centerOnScreen() {
  QScreen* screen = screenParent ? screenParent->screen() : nullptr;
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  move(screen->availableGeometry().center() - rect().center());
}

void CDialogBase::showDialog() {
  // Separate from isVisible(): a minimised main window hides the dialog but leaves this set, so
  // restoring the window brings it back. exec() does not set it, so a dialog opened that way is
  // not hidden or shown by state changes.
  dialogShown = true;
  show();
  activateWindow();
  raise();
}

int CDialogBase::exec() {
  centerOnScreen();
  return QDialog::exec();
}

WindowHandler* CDialogBase::bindWindowHandler(QLayout* rootLayout, int shadowMode) {
  handler = new WindowHandler(this, rootLayout, shadowMode);
  handler->init(0, false);
  return handler;
}

bool CDialogBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched != followed.data())
    return QDialog::eventFilter(watched, event);
  QWidget* window = followed.data();
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::MacSizeChange:
      if (isWindow() && isVisible())
        placeOverMainWindow();
      break;
    case QEvent::Close:
      // close() from code gives a non-spontaneous event, so closeEvent lets it through even where
      // allowSystemClose() is false.
      close();
      break;
    case QEvent::WindowStateChange:
      if (isWindow() && isDialogShown()) {
        setVisible(window->isWindow() && window->isVisible() && !window->isMinimized());
        if (isWindow() && isVisible())
          placeOverMainWindow();
      }
      break;
    default:
      break;
  }
  // The dialog only observes; returning false lets the main window handle the event as usual.
  return false;
}

void CDialogBase::closeEvent(QCloseEvent* event) {
  // The window manager's close arrives as a spontaneous close event.
  if (event->spontaneous() && !allowSystemClose()) {
    // Ignoring the event keeps the dialog open and dialogShown unchanged.
    event->ignore();
    return;
  }
  dialogShown = false;
  QDialog::closeEvent(event);
}

bool CDialogBase::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  if (handler && handler->handleNativeEvent(eventType, message, result))
    return true;
  return QDialog::nativeEvent(eventType, message, result);
}

void CDialogBase::showEvent(QShowEvent* event) {
  if (handler && isVisible())
    MainWindow::setDialogMask(this, true);
  QDialog::showEvent(event);
}

void CDialogBase::paintEvent(QPaintEvent* event) {
  if (handler)
    handler->paintShadow(event);
  else
    QDialog::paintEvent(event);
}
