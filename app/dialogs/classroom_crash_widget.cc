/*
 * Fills the shared page-state form with the crash texts and sizes, and forwards the button's click
 * as a signal, leaving the reload to the receiver.
 */
#include "app/dialogs/classroom_crash_widget.h"

#include <QPushButton>

#include "app/dialogs/page_state_form.h"

ClassroomCrashWidget::ClassroomCrashWidget(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui_PageStateForm>()) {
  ui->setupUi(this, {"ClassroomCrashWidget", QSize(987, 758), QSize(250, 16), "page crashed",
                     "margin:15px 0 25px;"});
  setAutoFillBackground(false);
  connect(ui->btnReload, &QPushButton::clicked, this, &ClassroomCrashWidget::signal_reloadUrl);
}

// Defined here because unique_ptr needs the complete form type to delete it.
ClassroomCrashWidget::~ClassroomCrashWidget() = default;
