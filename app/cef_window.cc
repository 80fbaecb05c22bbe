/*
 * Turns each expose and resize event into the same signal, emitted before the default handling
 * runs.
 */
#include "app/cef_window.h"

CefWindow::CefWindow(QWindow* parent) : QWindow(parent) {
  setFlags(flags() | Qt::FramelessWindowHint);
}

void CefWindow::exposeEvent(QExposeEvent* event) {
  emit signalResize();
  QWindow::exposeEvent(event);
}

void CefWindow::resizeEvent(QResizeEvent* event) {
  emit signalResize();
  QWindow::resizeEvent(event);
}
