#include "app/app_state.h"

#include <QApplication>
#include <QList>
#include <QWidget>
#include <QWindow>

bool relaunchWithClearCache = false;

void closeAllWindows() {
  QList<QWidget*> done;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (done.contains(modal))
      break;
    done.append(modal);
    if (!modal->close())
      return;
  }
  for (bool again = true; again;) {
    again = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      const QWindow* handle = widget->windowHandle();
      if (!widget->isVisible() || widget->windowType() == Qt::Desktop ||
          widget->testAttribute(Qt::WA_DontShowOnScreen) || done.contains(widget) ||
          (handle && handle->parent())) {
        continue;
      }
      done.append(widget);
      if (!widget->close())
        return;
      again = true;  // closing may have changed the list
      break;
    }
  }
}
