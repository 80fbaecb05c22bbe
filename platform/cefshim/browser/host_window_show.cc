#include "browser/host_window_show.h"

#include <QGuiApplication>
#include <QObject>
#include <QWebEnginePage>
#include <QWidget>
#include <QWindow>

namespace cefshim {

namespace {

// The window of this process whose native id is |id|; none for another process's window
// (or a foreign wrapper of one).
QWindow* OwnWindow(WId id) {
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->type() != Qt::ForeignWindow && window->handle() && window->winId() == id)
      return window;
  }
  return nullptr;
}

}  // namespace

void ShowInHostWindow(QWidget* view, QWebEnginePage* page, WId host) {
  QWindow* own = OwnWindow(host);
  if (!own || own->isVisible()) {
    view->show();
    return;
  }
  // The connections live as long as this object, a child of the view: the first show ends
  // them all, and so does the view's end.
  auto* pending = new QObject(view);
  auto show = [view, pending] {
    if (!view->testAttribute(Qt::WA_WState_ExplicitShowHide))
      view->show();
    pending->deleteLater();
  };
  QObject::connect(own, &QWindow::visibleChanged, pending, [show](bool visible) {
    if (visible)
      show();
  });
  // A page without a shown view counts as hidden; it is set visible once its web contents
  // exist, which its navigation's start guarantees.
  QObject::connect(page, &QWebEnginePage::loadStarted, pending, [page] { page->setVisible(true); });
  QObject::connect(page, &QWebEnginePage::loadFinished, pending, [show](bool) { show(); });
}

}  // namespace cefshim
