// ClassroomCrashWidget: the page a browser view shows after the page's renderer crashed, with a
// "reload" button. The view keeps the failed address in the widget's dynamic property "url". GUI
// thread.
#pragma once

#include <QWidget>

#include <memory>

class Ui_PageStateForm;

class ClassroomCrashWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ClassroomCrashWidget(QWidget* parent = nullptr);
  ~ClassroomCrashWidget() override;

 signals:
  void signal_reloadUrl();

 private:
  std::unique_ptr<Ui_PageStateForm> ui;
};
