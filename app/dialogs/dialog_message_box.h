// DialogMessageBox: a general message box with a title row (icon, title, subtitle), two
// lines of message and up to two buttons; each button emits its signal and closes the box.
// A first line longer than 24 characters (or holding a carriage return) flows into the
// second. GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/dialog_base.h"

class Ui_DialogMessageBox;

class DialogMessageBox : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogMessageBox(QWidget* parent = nullptr);
  ~DialogMessageBox() override;

  void setHead(const QString& title, const QString& subtitle, const QString& iconStyle);
  void setMessage(QString first, QString second);
  void setButtons(const QString& left, const QString& right);

  // How setMessage splits its two texts: the first line and the second.
  static void splitMessage(QString* first, QString* second);

 signals:
  void signal_clickedBtnLeft();
  void signal_clickedBtnRight();

 private:
  std::unique_ptr<Ui_DialogMessageBox> ui;
};
