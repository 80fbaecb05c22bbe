/*
 * Implements an image button whose hover and focus looks can be shared by a named group. Events
 * change the button's flags, forEachInGroup passes hover and focus on to the members found in the
 * registry, and update() schedules a repaint in which currentImagePath picks the image from the
 * flags. Pressing stays with the single button.
 */
#include "app/dialogs/group_push_button.h"

#include <QMouseEvent>
#include <QMultiMap>
#include <QPainter>
#include <QPixmap>

namespace {

// Group name -> buttons; a button is listed only while its group is not empty.
QMultiMap<QString, CGroupPushButton*>& Registry() {
  static QMultiMap<QString, CGroupPushButton*> registry;
  return registry;
}

bool Loads(const QString& path) {
  return !path.isEmpty() && !QPixmap(path).isNull();
}

}  // namespace

CGroupPushButton::CGroupPushButton(QWidget* parent) : QPushButton(parent) {
  setMouseTracking(true);
}

// The registry stores raw pointers, so a destroyed button must leave it or the next group event
// would call into freed memory.
CGroupPushButton::~CGroupPushButton() {
  if (!group_.isEmpty())
    Registry().remove(group_, this);
}

// Leaves the old group before joining the new one; an empty name just leaves.
void CGroupPushButton::setGroup(const QString& group) {
  if (group == group_)
    return;
  if (!group_.isEmpty())
    Registry().remove(group_, this);
  group_ = group;
  if (!group_.isEmpty() && !Registry().contains(group_, this))
    Registry().insert(group_, this);
}

void CGroupPushButton::setNormalImage(const QString& path) {
  normalImage_ = path;
  update();
}

void CGroupPushButton::setHoverImage(const QString& path) {
  hoverImage_ = path;
  update();
}

void CGroupPushButton::setPressedImage(const QString& path) {
  pressedImage_ = path;
  update();
}

void CGroupPushButton::setInactiveImage(const QString& path) {
  inactiveImage_ = path;
  update();
}

void CGroupPushButton::setHidden(bool hidden) {
  stateFlags_ &= ~kHoverBit;
  update();
  QWidget::setHidden(hidden);
}

void CGroupPushButton::setGroupHovered(bool hovered) {
  groupHovered_ = hovered;
  if (!hovered)
    stateFlags_ &= ~kHoverBit;
  update();
}

void CGroupPushButton::setGroupFocused(bool focused) {
  groupFocused_ = focused;
  update();
}

void CGroupPushButton::forEachInGroup(void (CGroupPushButton::*member)(bool), bool value) {
  if (group_.isEmpty())
    return;
  // values() returns a separate list, so changes to the registry during the calls do not disturb
  // the loop. The calling button is in it too.
  const QList<CGroupPushButton*> members = Registry().values(group_);
  for (CGroupPushButton* button : members)
    (button->*member)(value);
}

void CGroupPushButton::enterEvent(QEvent* event) {
  stateFlags_ |= kHoverBit;
  update();
  forEachInGroup(&CGroupPushButton::setGroupHovered, true);
  event->accept();
}

void CGroupPushButton::leaveEvent(QEvent* event) {
  stateFlags_ &= ~kHoverBit;
  update();
  forEachInGroup(&CGroupPushButton::setGroupHovered, false);
  event->accept();
}

void CGroupPushButton::focusInEvent(QFocusEvent*) {
  // The direct call covers a button without a group, for which forEachInGroup does nothing.
  setGroupFocused(true);
  forEachInGroup(&CGroupPushButton::setGroupFocused, true);
}

void CGroupPushButton::focusOutEvent(QFocusEvent*) {
  setGroupFocused(false);
  forEachInGroup(&CGroupPushButton::setGroupFocused, false);
}

void CGroupPushButton::mousePressEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    stateFlags_ |= kPressedBit;
    update();
  }
}

void CGroupPushButton::mouseReleaseEvent(QMouseEvent* event) {
  // buttons() lists what is still held, so releasing another button while the left one is down
  // does not end the press.
  if (event->buttons() & Qt::LeftButton)
    return;
  // Where the pointer is at release plays no part: a press dragged off still clicks.
  if (stateFlags_ & kPressedBit)
    emit clicked(false);
  stateFlags_ &= ~kPressedBit;
  update();
}

// Falls through by priority when an image is unset or fails to load: pressed, hover, inactive
// while unfocused, then normal. A pressed button whose pressed image is missing can thus show its
// hover image.
QString CGroupPushButton::currentImagePath() const {
  if ((stateFlags_ & kPressedBit) && Loads(pressedImage_))
    return pressedImage_;
  if (((stateFlags_ & kHoverBit) || groupHovered_) && Loads(hoverImage_))
    return hoverImage_;
  if (!groupFocused_ && Loads(inactiveImage_))
    return inactiveImage_;
  if (Loads(normalImage_))
    return normalImage_;
  return QString();
}

void CGroupPushButton::paintEvent(QPaintEvent* event) {
  const QString path = currentImagePath();
  if (path.isEmpty()) {
    event->accept();
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Stretches the image to the widget's whole area without keeping its proportions.
  painter.drawPixmap(rect(), QPixmap(path));
  event->ignore();
}
