/*
 * Finds the owner by native window id: it looks for one of the program's own windows with the same
 * id as the browser's foreign parent, climbs to its root window and returns the top-level widget
 * behind that.
 */
#include "app/embedded_browser_owner.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

QWidget* EmbeddedBrowserOwner(QWidget* browserTop) {
  if (!browserTop || !browserTop->windowHandle())
    return nullptr;
  QWindow* foreign = browserTop->windowHandle()->parent();
  if (!foreign || foreign->type() != Qt::ForeignWindow)
    return nullptr;
  const WId id = foreign->winId();
  for (QWindow* window : QGuiApplication::allWindows()) {
    // The handle is tested before winId, which would otherwise create a native window.
    if (window == foreign || window->type() == Qt::ForeignWindow || !window->handle() ||
        window->winId() != id) {
      continue;
    }
    QWindow* root = window;
    while (root->parent())
      root = root->parent();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() == root)
        return widget;
    }
  }
  return nullptr;
}
