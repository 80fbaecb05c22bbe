/*
 * Builds the up-to-date toast on ToastDialog: the constructor makes the icon-and-text form, calls
 * initToast and styles the icon. A show event passes through the base class before the toast is
 * raised.
 */
#include "app/dialogs/dialog_updated.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "app/dialogs/form_parts.h"
#include "app/util.h"

using namespace formparts;

class Ui_DialogUpdated {
 public:
  QHBoxLayout* horizontalLayout = nullptr;
  QWidget* widget = nullptr;
  QLabel* label = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogUpdated"));
    FixSize(dialog, 283, 47);
    dialog->setBaseSize(310, 240);
    // Margin 17, icon 25 and spacing 7 take 49 of the 283 pixels, leaving 234 for the text.
    horizontalLayout = HBox(dialog, "horizontalLayout", 7, QMargins(17, 0, 0, 0));
    widget = Widget(dialog, "widget");
    FixSize(widget, 25, 25);
    widget->setStyleSheet(QStringLiteral("border-image: url(:/imgs/tip_3);"));
    horizontalLayout->addWidget(widget);
    label = Label(dialog, "label", QStringLiteral("font:16px; color:#F77845;"));
    horizontalLayout->addWidget(label);
    dialog->setWindowTitle(QCoreApplication::translate("DialogUpdated", "Dialog"));
    label->setText(QCoreApplication::translate("DialogUpdated", "更新检测：已更新到最新版本"));
  }
};

DialogUpdated::DialogUpdated(QWidget* parent)
    : ToastDialog(parent, QStringLiteral("bk_update_ed")),
      ui(std::make_unique<Ui_DialogUpdated>()) {
  ui->setupUi(this);
  initToast(QStringLiteral("UpdatedWindow"));
  Util::setBorderImageStyle(ui->widget, QStringLiteral("tip_3"), QString(), QString(), QString(),
                            QString());
}

// Defined here, where Ui_DialogUpdated is complete, because unique_ptr needs the full type to
// delete it.
DialogUpdated::~DialogUpdated() = default;

void DialogUpdated::showEvent(QShowEvent* event) {
  ToastDialog::showEvent(event);
  // Runs on repeated shows too, so a toast shown again comes back to the top of the stacking
  // order.
  raise();
}
