// DialogUpdateCanceled: the toast "已取消更新，下次打开会再次提醒您哦~", shown near the main
// window's top-right corner for five seconds by showNotice. No mask, no caption button.
// GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/toast_dialog.h"

class Ui_DialogUpdateCanceled;

class DialogUpdateCanceled : public ToastDialog {
  Q_OBJECT

 public:
  explicit DialogUpdateCanceled(QWidget* parent = nullptr);
  ~DialogUpdateCanceled() override;

 private:
  std::unique_ptr<Ui_DialogUpdateCanceled> ui;
};
