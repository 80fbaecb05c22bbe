// CGroupPushButton: an image push button that draws one of four images by its state and
// shares hover and focus with the other buttons of a named group. The frameless-window
// handler uses it for the caption buttons. GUI thread only.
#pragma once

#include <QPushButton>
#include <QString>

class CGroupPushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CGroupPushButton(QWidget* parent = nullptr);
  ~CGroupPushButton() override;

  // Leaves the registry under the old name and enters it under the new one (only a
  // non-empty name is registered).
  void setGroup(const QString& group);
  QString group() const { return group_; }

  void setNormalImage(const QString& path);
  void setHoverImage(const QString& path);
  void setPressedImage(const QString& path);
  void setInactiveImage(const QString& path);

  // Clears the hover state, repaints, then hides or shows the widget.
  virtual void setHidden(bool hidden);

  void setGroupHovered(bool hovered);
  void setGroupFocused(bool focused);
  bool groupHovered() const { return groupHovered_; }
  bool groupFocused() const { return groupFocused_; }
  int stateFlags() const { return stateFlags_; }

  // The image the next paint draws: empty when none of the candidates loads.
  QString currentImagePath() const;

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kHoverBit = 1;
  static constexpr int kPressedBit = 2;

  void forEachInGroup(void (CGroupPushButton::*member)(bool), bool value);

  QString group_;
  bool groupFocused_ = false;
  bool groupHovered_ = false;
  int stateFlags_ = 0;
  QString normalImage_;
  QString hoverImage_;
  QString pressedImage_;
  QString inactiveImage_;
};
