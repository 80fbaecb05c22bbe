/*
 * Fills the shared page-state form with this page's size and error text, and passes a click on its
 * reload button on as signal_reloadUrl.
 */
#include "app/dialogs/network_error_widget.h"

#include <QPushButton>

#include "app/dialogs/page_state_form.h"

NetworkErrorWidget::NetworkErrorWidget(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui_PageStateForm>()) {
  ui->setupUi(this, {"NetworkErrorWidget", QSize(902, 644), QSize(200, 16), "ERR_OFFLINE", ""});
  connect(ui->btnReload, &QPushButton::clicked, this, &NetworkErrorWidget::signal_reloadUrl);
}

NetworkErrorWidget::~NetworkErrorWidget() = default;
