// The crash-handler process's hidden window: watches the main process every 500 ms and,
// once it has gone, closes itself three seconds later, which ends the handler's loop.
#pragma once

#include <sys/types.h>

#include <QMainWindow>

#include <memory>

namespace plat {
class ProcessWatch;
}

class crashServerMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit crashServerMainWindow(pid_t watchedProcessId);
  ~crashServerMainWindow() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int timerId_ = 0;
  pid_t watchedProcessId_;
  std::unique_ptr<plat::ProcessWatch> watch_;
};
