// DialogUpdating: the progress of an update's download (0 to 90 % of the bar) and install
// (90 to 100 %), with an error state ("Try Again", "Close") after a failed download. Its
// caption close button (hidden in force mode) reports the cancel and rejects it. Escape
// rejects it only while a close button shows. Opened
// without a modal run by the update window manager. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/dialogs/dialog_base.h"

class Ui_DialogUpdating;

class DialogUpdating : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogUpdating(QWidget* parent = nullptr);
  ~DialogUpdating() override;

  void setForce(bool force);
  void resetProgress();
  // Byte counts and bytes per second; the bar shows the transferred share of 90 %.
  void showDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed);
  void showInstallProgress(int64_t step);
  void showFailure();
  void setErrorState(bool on);

  // The download share for the bar (0 to 90), or -1 when the values change nothing.
  static int downloadPercent(int64_t totalSize, int64_t transSize, int64_t speed);

 signals:
  void tryAgain();

 private slots:
  void on_btnTryAgain_clicked();
  void on_btnClose_clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showValue(int value);

  std::unique_ptr<Ui_DialogUpdating> ui;
  bool forceMode = false;
};
