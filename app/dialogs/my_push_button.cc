/*
 * Mouse events record one of three states and ask for a repaint; paintEvent then picks the image
 * and style sheet for that state from the skin. The skin pointer is null until setSkin stores its
 * copy, and painting stops early until then.
 */
#include "app/dialogs/my_push_button.h"

#include <QPainter>
#include <QPixmap>

MyPushButton::MyPushButton(QWidget* parent) : QPushButton(parent) {}

MyPushButton::~MyPushButton() = default;

void MyPushButton::setSkin(const MyPushButtonSkin& skin) {
  skin_ = std::make_unique<MyPushButtonSkin>(skin);
  update();
}

void MyPushButton::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  mouseState_ = kHover;
  update();
}

void MyPushButton::leaveEvent(QEvent*) {
  mouseState_ = kNormal;
  update();
}

// The pressed look lasts until the next enter or leave event, the only other places that set the
// state.
void MyPushButton::mousePressEvent(QMouseEvent* event) {
  QAbstractButton::mousePressEvent(event);
  mouseState_ = kPressed;
  update();
  emit signal_MyPushButtonClicked();
}

void MyPushButton::resizeEvent(QResizeEvent*) {
  update();
}

void MyPushButton::paintEvent(QPaintEvent*) {
  // Without a skin the button has no look of its own: nothing is drawn.
  if (!skin_)
    return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
  const QString* image = &skin_->normalImage;
  const QString* style = &skin_->normalStyle;
  if (mouseState_ == kHover) {
    image = &skin_->hoverImage;
    style = &skin_->hoverStyle;
  } else if (mouseState_ == kPressed) {
    image = &skin_->pressedImage;
    style = &skin_->pressedStyle;
  }
  // A style sheet change repaints the widget; set it only when it differs.
  if (styleSheet() != *style)
    setStyleSheet(*style);
  // Checked first so that a repaint does not set the same cursor again.
  if (cursor().shape() != Qt::PointingHandCursor)
    setCursor(Qt::PointingHandCursor);
  // The image is loaded from its path on each paint and stretched to the button's whole area.
  painter.drawPixmap(rect(), QPixmap(*image));
  painter.drawText(rect(), Qt::AlignCenter, text());
}
