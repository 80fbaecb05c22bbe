/*
 * Prepares, places and paints a toast window, which its own timer closes. A derived class calls
 * initToast while the toast is still hidden, because setWindowFlags hides a visible widget, and
 * showNotice afterwards.
 */
#include "app/dialogs/toast_dialog.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOption>

#include "app/dialogs/dialog_timing.h"
#include "app/main_window.h"
#include "app/util.h"

namespace {

constexpr int kRightGap = 20;
constexpr int kTopGap = 50;

}  // namespace

ToastDialog::ToastDialog(QWidget* parent, const QString& backgroundImage)
    : CDialogBase(parent), backgroundImage(backgroundImage) {}

void ToastDialog::initToast(const QString& title) {
  setWindowIcon(QIcon(QStringLiteral(":/icon/icon")));
  setWindowTitle(title);
  setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_InputMethodTransparent);
  placeOverMainWindow();
}

void ToastDialog::showNotice() {
  startTimer(dialogtiming::toastMs(), Qt::CoarseTimer);
  showDialog();
}

void ToastDialog::placeOverMainWindow() {
  MainWindow* window = MainWindow::instance();
  if (!window)
    return;
  const QPoint corner = window->geometry().topRight();
  // The minimum width counts as the toast's width, so it must be set before placing. With the
  // corner at (1000, 100) and a minimum width of 300, the toast moves to (680, 150).
  move(corner.x() - kRightGap - minimumWidth(), corner.y() + kTopGap);
}

void ToastDialog::timerEvent(QTimerEvent* event) {
  close();
  CDialogBase::timerEvent(event);
}

void ToastDialog::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  // A widget with its own paintEvent must draw this primitive itself for a style sheet background
  // to appear.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::transparent);
  painter.setBrush(Qt::transparent);
  painter.drawPixmap(0, 0, width(), height(), QPixmap(Util::imagePath(backgroundImage)));
}
