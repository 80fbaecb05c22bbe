// MyPushButton: a push button that draws one of three images by its mouse state, with a
// style sheet per state and its text on top. GUI thread only.
#pragma once

#include <QPushButton>
#include <QString>

#include <memory>

struct MyPushButtonSkin {
  QString normalImage;
  QString hoverImage;
  QString pressedImage;
  QString normalStyle;
  QString hoverStyle;
  QString pressedStyle;
};

class MyPushButton : public QPushButton {
  Q_OBJECT

 public:
  enum MouseState { kNormal = 0, kHover = 1, kPressed = 2 };

  explicit MyPushButton(QWidget* parent = nullptr);
  ~MyPushButton() override;

  // Keeps the button's own copy of the six strings.
  void setSkin(const MyPushButtonSkin& skin);
  int mouseState() const { return mouseState_; }

 signals:
  // Emitted on every mouse press.
  void signal_MyPushButtonClicked();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int mouseState_ = kNormal;
  std::unique_ptr<MyPushButtonSkin> skin_;
};
