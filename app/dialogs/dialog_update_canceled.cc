/*
 * Builds a one-line toast, an icon followed by the text, on top of ToastDialog. The constructor
 * creates the form, calls initToast and then styles the icon widget; showing and timing are not
 * handled here.
 */
#include "app/dialogs/dialog_update_canceled.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "app/dialogs/form_parts.h"
#include "app/util.h"

using namespace formparts;

class Ui_DialogUpdateCanceled {
 public:
  QHBoxLayout* horizontalLayout = nullptr;
  QWidget* widget = nullptr;
  QLabel* label = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogUpdateCanceled"));
    FixSize(dialog, 355, 47);
    // The row starts 17 pixels in and has no spacing: with the 36-pixel icon that leaves 355 - 53
    // = 302 pixels for the text.
    horizontalLayout = HBox(dialog, "horizontalLayout", 0, QMargins(17, 0, 0, 0));
    widget = Widget(dialog, "widget");
    FixSize(widget, 36, 36);
    widget->setStyleSheet(QStringLiteral("border-image: url(:/imgs/tip_2);"));
    horizontalLayout->addWidget(widget);
    label = Label(dialog, "label", QStringLiteral("font:16px; color:#F77845;"));
    horizontalLayout->addWidget(label);
    dialog->setWindowTitle(QCoreApplication::translate("DialogUpdateCanceled", "Dialog"));
    label->setText(
        QCoreApplication::translate("DialogUpdateCanceled", "已取消更新，下次打开会再次提醒您哦~"));
  }
};

DialogUpdateCanceled::DialogUpdateCanceled(QWidget* parent)
    : ToastDialog(parent, QStringLiteral("bk_update_cancel")),
      ui(std::make_unique<Ui_DialogUpdateCanceled>()) {
  // Comes first because ui->widget, used below, is null until the form is built.
  ui->setupUi(this);
  initToast(QStringLiteral("UpdateCanceled"));
  Util::setBorderImageStyle(ui->widget, QStringLiteral("tip_2"), QString(), QString(), QString(),
                            QString());
}

DialogUpdateCanceled::~DialogUpdateCanceled() = default;
