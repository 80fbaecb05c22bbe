/*
 * Fills its whole area with one colour at one opacity; both setters store their value and schedule
 * a repaint.
 */
#include "app/dialogs/alpha_layout_mask_widget.h"

#include <QPaintEvent>
#include <QPainter>

AlphaLayoutMaskWidget::AlphaLayoutMaskWidget(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void AlphaLayoutMaskWidget::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void AlphaLayoutMaskWidget::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void AlphaLayoutMaskWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.setPen(Qt::transparent);
  painter.setOpacity(opacity_);
  // The painter's opacity multiplies the colour's own alpha, so alpha 128 at opacity 0.5 paints at
  // about 64.
  painter.fillRect(rect(), backgroundColor_);
}
