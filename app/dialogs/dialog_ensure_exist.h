// DialogEnsureExist: asks whether to quit the application ("确定要退出应用？"). Run modally:
// accepted = quit confirmed, rejected = cancelled or closed by its caption button. Its
// buttons are reported as clicks. GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/dialog_base.h"

class Ui_DialogEnsureExist;

class DialogEnsureExist : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogEnsureExist(QWidget* parent = nullptr);
  ~DialogEnsureExist() override;

 private:
  std::unique_ptr<Ui_DialogEnsureExist> ui;
};
