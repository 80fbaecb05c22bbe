/*
 * Builds the main window's widgets, layouts and styles in one pass and keeps pointers to them for
 * the window's other code. A vertical layout puts a caption of fixed height above the stacked
 * area, which takes the remaining height. Qt's parent-child tree owns the widgets; the form does
 * not delete them. The texts and the name-based signal connections come last, because both need
 * the finished widgets. The two layouts for window buttons are left empty here.
 */
#include "app/main_window_ui.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds a button drawn entirely by its style sheet, one picture for each state. The object name
// matters beyond styling, as connectSlotsByName finds the button by it.
QPushButton* NavigationButton(QWidget* parent, const QString& name, const QString& image) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setFixedSize(24, 24);
  button->setIconSize(QSize(24, 24));
  button->setFlat(true);
  const QString base = QStringLiteral(":/imgs-2/") + image;
  // One arg call fills every %1, so "back" gives :/imgs-2/back_n, back_h, back_s and back_d.
  button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1_n);}"
                                       "QPushButton:hover{border-image:url(%1_h);}"
                                       "QPushButton:pressed{border-image:url(%1_s);}"
                                       "QPushButton:disabled{border-image:url(%1_d);}")
                            .arg(base));
  return button;
}

}  // namespace

void Ui_MainWindow::setupUi(QMainWindow* window) {
  // A name the caller has already given is kept.
  if (window->objectName().isEmpty())
    window->setObjectName(QStringLiteral("MainWindow"));
  window->resize(800, 600);
  window->setMinimumSize(800, 600);
  window->setStyleSheet(QString());
  // Child widgets inherit this locale unless they set their own.
  window->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

  centralWidget = new QWidget(window);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  centralWidget->setMouseTracking(false);
  centralWidget->setFocusPolicy(Qt::NoFocus);
  centralWidget->setStyleSheet(QStringLiteral("outline: none;"));

  rootLayout = new QVBoxLayout(centralWidget);
  rootLayout->setObjectName(QStringLiteral("rootLayout"));
  rootLayout->setSpacing(0);
  // Only the starting value: MainWindow::followDialogMask later switches these margins between 0
  // and 1.
  rootLayout->setContentsMargins(0, 0, 0, 0);

  caption = new QWidget(centralWidget);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Equal minimum and maximum fix the height at 30, which createMainCef subtracts for the page.
  // 16777215 is Qt's largest widget size, so the width has no limit.
  caption->setMinimumHeight(30);
  caption->setMaximumSize(16777215, 30);
  caption->setBaseSize(0, 35);
  // The #caption selector keeps the background from passing to the widgets inside.
  caption->setStyleSheet(QStringLiteral("#caption {background-color: rgb(255, 255, 255);}"));

  hFrameCaption = new QHBoxLayout(caption);
  hFrameCaption->setObjectName(QStringLiteral("hFrameCaption"));
  hFrameCaption->setSpacing(6);
  hFrameCaption->setSizeConstraint(QLayout::SetNoConstraint);
  hFrameCaption->setContentsMargins(10, 0, 10, 0);

  sysmenu_win = new QPushButton(caption);
  sysmenu_win->setObjectName(QStringLiteral("sysmenu_win"));
  sysmenu_win->setFixedSize(24, 24);
  sysmenu_win->setAutoFillBackground(false);
  // The second rule hides the arrow that a push button draws once it has a menu.
  sysmenu_win->setStyleSheet(
      QStringLiteral("QPushButton{ border-image:none;border:none; }\n"
                     "QPushButton::menu-indicator{ image:none;}"));
  sysmenu_win->setIcon(QIcon(QStringLiteral(":/icon/icon")));
  sysmenu_win->setCheckable(false);
  sysmenu_win->setAutoDefault(false);
  sysmenu_win->setFlat(true);
  sysmenu_win->setDefault(false);
  hFrameCaption->addWidget(sysmenu_win);

  macSysBtns = new QHBoxLayout();
  macSysBtns->setObjectName(QStringLiteral("macSysBtns"));
  macSysBtns->setSpacing(8);
  macSysBtns->setSizeConstraint(QLayout::SetMinimumSize);
  hFrameCaption->addLayout(macSysBtns);

  horizontalWidget = new QWidget(caption);
  horizontalWidget->setObjectName(QStringLiteral("horizontalWidget"));
  // The title gets a fixed 80 pixels, so its text cannot shift the buttons after it.
  horizontalWidget->setFixedSize(80, 24);
  horizontalLayout = new QHBoxLayout(horizontalWidget);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  lblCaption = new QLabel(horizontalWidget);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setMouseTracking(true);
  lblCaption->setStyleSheet(QStringLiteral("font: 17px;color:#212121; font-weight:500;"));
  lblCaption->setAlignment(Qt::AlignCenter);
  lblCaption->setTextInteractionFlags(Qt::NoTextInteraction);
  horizontalLayout->addWidget(lblCaption);
  hFrameCaption->addWidget(horizontalWidget);

  horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  hFrameCaption->addItem(horizontalSpacer);

  NavigateBar = new QHBoxLayout();
  NavigateBar->setObjectName(QStringLiteral("NavigateBar"));
  NavigateBar->setSpacing(6);
  pb_back = NavigationButton(caption, QStringLiteral("pb_back"), QStringLiteral("back"));
  pb_forward = NavigationButton(caption, QStringLiteral("pb_forward"), QStringLiteral("forward"));
  pb_refresh = NavigationButton(caption, QStringLiteral("pb_refresh"), QStringLiteral("refresh"));
  pb_home = NavigationButton(caption, QStringLiteral("pb_home"), QStringLiteral("home"));
  for (QPushButton* button : {pb_back, pb_forward, pb_refresh, pb_home})
    NavigateBar->addWidget(button);
  hFrameCaption->addLayout(NavigateBar);

  // The three spacers have fixed widths, 140 pixels together, and do not grow with the window.
  horizontalSpacer_2 = new QSpacerItem(120, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  hFrameCaption->addItem(horizontalSpacer_2);
  horizontalSpacer_3 = new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  hFrameCaption->addItem(horizontalSpacer_3);
  horizontalSpacer_4 = new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  hFrameCaption->addItem(horizontalSpacer_4);

  winSysBtns = new QHBoxLayout();
  winSysBtns->setObjectName(QStringLiteral("winSysBtns"));
  winSysBtns->setSpacing(20);
  hFrameCaption->addLayout(winSysBtns);

  rootLayout->addWidget(caption);

  subViewStackedWidget = new QStackedWidget(centralWidget);
  subViewStackedWidget->setObjectName(QStringLiteral("subViewStackedWidget"));
  subViewStackedWidget->setStyleSheet(
      QStringLiteral("QStackedWidget#subViewStackedWidget{background:rgba(255,255,255,1);}"));
  rootLayout->addWidget(subViewStackedWidget);

  window->setCentralWidget(centralWidget);
  // Must follow the creation of the buttons and the label, whose pointers it uses.
  retranslateUi(window);
  // Connects slots named on_<object name>_<signal>, such as on_pb_back_clicked to pb_back.
  // Children must exist and be named by now, and a second setupUi would connect them again.
  QMetaObject::connectSlotsByName(window);
}

// The buttons show pictures only, so their texts are emptied. Calling this again also clears the
// caption label and resets the window title; both must then be set anew.
void Ui_MainWindow::retranslateUi(QMainWindow* window) {
  window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
  for (QPushButton* button : {sysmenu_win, pb_back, pb_forward, pb_refresh, pb_home})
    button->setText(QString());
  lblCaption->setText(QString());
}
