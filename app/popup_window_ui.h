// The pop-up browser window's form: a caption bar (navigation buttons, title label, the
// window buttons' layouts) above the stack that holds the window's browser view.
#pragma once

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

class Ui_PopupWindow {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QWidget* caption = nullptr;
  QHBoxLayout* hFrameCaption = nullptr;
  QHBoxLayout* macSysBtns = nullptr;
  QPushButton* btnPrew = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnRefresh = nullptr;
  QLabel* lblCaption = nullptr;
  QSpacerItem* horizontalSpacer = nullptr;  // 120 x 20, taken out again by the window
  QHBoxLayout* winSysBtns = nullptr;
  QStackedWidget* webViews = nullptr;

  void setupUi(QDialog* window);
};
