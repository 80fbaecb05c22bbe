#include "app/crash/crash_server_main_window.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>

#include "app/qos_report.h"
#include "base/os/process_watch.h"

crashServerMainWindow::crashServerMainWindow(pid_t watchedProcessId)
    : QMainWindow(nullptr, Qt::FramelessWindowHint | Qt::WindowTransparentForInput),
      watchedProcessId_(watchedProcessId) {
  int error = 0;
  // Held by pidfd from the start, so a pid handed out again later is not taken for it.
  watch_ = plat::ProcessWatch::Open(watchedProcessId, &error);
  timerId_ = startTimer(500, Qt::CoarseTimer);
}

crashServerMainWindow::~crashServerMainWindow() {
  if (timerId_)
    killTimer(timerId_);
}

void crashServerMainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) {
    QMainWindow::timerEvent(event);
    return;
  }
  if (watch_ && watch_->IsRunning())
    return;
  reportQosEvent("crashpad_process", "will close(3s) because main process exit!");
  // The window is never shown, so closing it alone would not end the loop.
  QTimer::singleShot(3000, this, [this] {
    close();
    QCoreApplication::quit();
  });
  killTimer(timerId_);
  timerId_ = 0;
}

void crashServerMainWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), Qt::transparent);
}
