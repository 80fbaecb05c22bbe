// The main window's caption form: the caption bar (menu button, title, navigation buttons,
// the window buttons' layouts) above the stacked area that shows the page or a sub-view.
#pragma once

class QHBoxLayout;
class QLabel;
class QMainWindow;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

class Ui_MainWindow {
 public:
  QWidget* centralWidget = nullptr;
  QVBoxLayout* rootLayout = nullptr;
  QWidget* caption = nullptr;
  QHBoxLayout* hFrameCaption = nullptr;
  QPushButton* sysmenu_win = nullptr;
  QHBoxLayout* macSysBtns = nullptr;
  QWidget* horizontalWidget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* lblCaption = nullptr;
  QSpacerItem* horizontalSpacer = nullptr;
  QHBoxLayout* NavigateBar = nullptr;
  QPushButton* pb_back = nullptr;
  QPushButton* pb_forward = nullptr;
  QPushButton* pb_refresh = nullptr;
  QPushButton* pb_home = nullptr;
  QSpacerItem* horizontalSpacer_2 = nullptr;  // 120 x 20: pushes the window buttons right
  QSpacerItem* horizontalSpacer_3 = nullptr;
  QSpacerItem* horizontalSpacer_4 = nullptr;
  QHBoxLayout* winSysBtns = nullptr;
  QStackedWidget* subViewStackedWidget = nullptr;

  void setupUi(QMainWindow* window);
  void retranslateUi(QMainWindow* window);
};
