/*
 * Centres a fixed-size animated label in a widget, keeps it running from construction to
 * destruction, and paints one dark blue behind it.
 */
#include "app/start_view.h"

#include <QGridLayout>
#include <QPainter>

#include "app/apng_label_util.h"

void Ui_StartView::setupUi(QWidget* startView) {
  if (startView->objectName().isEmpty())
    startView->setObjectName(QStringLiteral("StartView"));
  startView->resize(750, 579);
  startView->setStyleSheet(QStringLiteral("QWidget#StartView{background:rgba(255,255,255,1);}"));
  gridLayout = new QGridLayout(startView);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  label = new ApngLabelUtil(startView);
  label->setObjectName(QStringLiteral("label"));
  label->setMinimumSize(QSize(250, 200));
  label->setMaximumSize(QSize(250, 200));
  label->setStyleSheet(QStringLiteral("#label{background:transparent;}"));
  gridLayout->addWidget(label, 0, 0, 1, 1);
  startView->setWindowTitle(QStringLiteral("Form"));
  label->setText(QString());
}

StartView::StartView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui_StartView>()) {
  ui_->setupUi(this);
  // The strip has to be set first: setFrames refuses while there is no image, and start does
  // nothing without one.
  ui_->label->setImage(QStringLiteral(":/imgs-2/loading"));
  ui_->label->setFrames(16, 50);
  ui_->label->start();
}

StartView::~StartView() {
  ui_->label->stop();
  // Frees only the struct of pointers; the grid and the label belong to this widget and go in
  // QWidget's destructor.
  ui_.reset();
}

// This fill is what shows around the label, not the stylesheet's white.
void StartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setBrush(QColor(QStringLiteral("#0D234A")));
  painter.drawRect(rect());
}
