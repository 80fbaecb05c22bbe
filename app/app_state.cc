#include "app/app_state.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QWidget>
#include <QWindow>

#include "base/os/process.h"

bool relaunchWithClearCache = false;
bool relaunchAfterConfigSwitch = false;

bool closeModalDialogs(QList<QWidget*>* done) {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (done->contains(modal))
      break;
    done->append(modal);
    if (!modal->close())
      return false;
  }
  return true;
}

void closeAllWindows() {
  QList<QWidget*> done;
  if (!closeModalDialogs(&done))
    return;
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

bool startProgramAgain(const QString& program, const QString& argument) {
  plat::SpawnOptions options;
  options.new_session = true;
  // A fresh start reads its own configuration: the engine flags and debugging address this
  // run set from the old one must not reach it.
  options.start_environment = true;
  int error = 0;
  return plat::Process::Spawn(QFile::encodeName(program).toStdString(),
                              {QFile::encodeName(argument).toStdString()}, options,
                              &error) != nullptr;
}
