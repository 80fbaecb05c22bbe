// DialogThemeMessageBox: a notice with one button ("好的 (5s)") whose countdown runs from
// construction: each tick lowers the count shown in the button; at zero the box closes and
// emits signal_countdownFinish. A click emits signal_clickedBtn and closes (the countdown
// keeps running). GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/dialog_base.h"

class QLabel;
class QTimer;
class Ui_DialogThemeMessageBox;

class DialogThemeMessageBox : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogThemeMessageBox(QWidget* parent = nullptr);
  ~DialogThemeMessageBox() override;

  void setTips(const QString& text);
  QLabel* countText() const { return countLabel; }

 signals:
  void signal_clickedBtn();
  void signal_countdownFinish();

 private slots:
  void onTimeout();

 private:
  std::unique_ptr<Ui_DialogThemeMessageBox> ui;
  QLabel* okLabel = nullptr;
  QLabel* openLabel = nullptr;
  QLabel* countLabel = nullptr;
  QLabel* closeLabel = nullptr;
  QTimer* countdownTimer = nullptr;
  int countdown = 5;
};
