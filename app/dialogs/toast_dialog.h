// ToastDialog: the common part of the two toasts (DialogUpdateCanceled, DialogUpdated): a
// frameless, translucent tool window that does not take the focus, sits 20 pixels left of
// the main window's right edge and 50 below its top, paints its background image over
// its whole area and closes itself when its timer fires. GUI thread only.
#pragma once

#include <QString>

#include "app/dialogs/dialog_base.h"

class ToastDialog : public CDialogBase {
  Q_OBJECT

 public:
  // Starts the display timer (coarse; not stopped: each firing closes the toast again)
  // and opens the toast without a modal run.
  void showNotice();
  // Top-right corner of the main window, less 20 and the minimum width, plus 50 down.
  void placeOverMainWindow() override;

 protected:
  ToastDialog(QWidget* parent, const QString& backgroundImage);
  // The window's title, flags and attributes; then placed over the main window.
  void initToast(const QString& title);

  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString backgroundImage;
};
