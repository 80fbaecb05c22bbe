// DialogUpdated: the toast "更新检测：已更新到最新版本", shown near the main window's
// top-right corner for five seconds by showNotice, raised when shown. GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/toast_dialog.h"

class Ui_DialogUpdated;

class DialogUpdated : public ToastDialog {
  Q_OBJECT

 public:
  explicit DialogUpdated(QWidget* parent = nullptr);
  ~DialogUpdated() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui_DialogUpdated> ui;
};
