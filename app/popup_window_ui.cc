/*
 * Builds the popup browser window's form: a caption of fixed height with navigation buttons and a
 * title, above a stack for the web views. Qt's parent-child tree owns the widgets, and the form
 * keeps pointers for the window's code. The two layouts for window buttons and the stack are left
 * empty here. Signals are connected by object name at the very end, when all children exist.
 */
#include "app/popup_window_ui.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/dialogs/form_parts.h"

namespace {

// Picture names and object names are separate: btnPrew uses the "back" set, so its normal state
// shows :/imgs-2/back_n.
QPushButton* CaptionButton(QWidget* parent, const char* name, const char* image) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setMinimumSize(24, 24);
  button->setMaximumSize(24, 24);
  button->setBaseSize(24, 24);
  button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/imgs-2/%1_n);}\n"
                                       "QPushButton:hover{border-image: url(:/imgs-2/%1_h);}\n"
                                       "QPushButton:pressed{border-image: url(:/imgs-2/%1_s);}\n"
                                       "QPushButton:disabled{border-image: url(:/imgs-2/%1_d);}")
                            .arg(QString::fromLatin1(image)));
  return button;
}

}  // namespace

void Ui_PopupWindow::setupUi(QDialog* window) {
  window->setObjectName(QStringLiteral("PopupWindow"));
  window->resize(606, 408);
  // A style without a selector reaches the child widgets too, which is why the caption sets its
  // own background below.
  window->setStyleSheet(QStringLiteral("background:rgba(255,255,255,1);"));
  window->setWindowTitle(QStringLiteral("Dialog"));

  // The margins leave a line of one pixel around the content: at 606 x 408 the inside is 604 x
  // 406, of which the caption takes 35 rows.
  rootLayout = formparts::VBox(window, "rootLayout", 0, QMargins(1, 1, 1, 1));

  caption = formparts::Widget(window, "caption");
  caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  caption->setMinimumHeight(35);
  caption->setMaximumHeight(35);
  caption->setBaseSize(0, 35);
  caption->setStyleSheet(QStringLiteral("background-color: rgb(230,234,237);"));

  hFrameCaption = new QHBoxLayout(caption);
  hFrameCaption->setObjectName(QStringLiteral("hFrameCaption"));
  hFrameCaption->setSpacing(20);
  hFrameCaption->setSizeConstraint(QLayout::SetNoConstraint);
  hFrameCaption->setContentsMargins(15, 0, 16, 0);

  macSysBtns = new QHBoxLayout();
  macSysBtns->setObjectName(QStringLiteral("macSysBtns"));
  macSysBtns->setSpacing(8);
  macSysBtns->setSizeConstraint(QLayout::SetMinimumSize);
  hFrameCaption->addLayout(macSysBtns);

  btnPrew = CaptionButton(caption, "btnPrew", "back");
  btnNext = CaptionButton(caption, "btnNext", "forward");
  btnRefresh = CaptionButton(caption, "btnRefresh", "refresh");
  for (QPushButton* button : {btnPrew, btnNext, btnRefresh})
    hFrameCaption->addWidget(button);

  // The label has no fixed width, unlike the buttons and the spacer, so it can take up the spare
  // width as the window grows.
  lblCaption = new QLabel(caption);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setMaximumHeight(35);
  lblCaption->setMouseTracking(true);
  lblCaption->setStyleSheet(QStringLiteral("font: 17px;\nfont-weight:200;color:#212121"));
  lblCaption->setAlignment(Qt::AlignCenter);
  lblCaption->setTextInteractionFlags(Qt::NoTextInteraction);
  hFrameCaption->addWidget(lblCaption);

  horizontalSpacer = new QSpacerItem(120, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  hFrameCaption->addItem(horizontalSpacer);

  winSysBtns = new QHBoxLayout();
  winSysBtns->setObjectName(QStringLiteral("winSysBtns"));
  winSysBtns->setSpacing(20);
  hFrameCaption->addLayout(winSysBtns);
  rootLayout->addWidget(caption);

  webViews = new QStackedWidget(window);
  webViews->setObjectName(QStringLiteral("webViews"));
  rootLayout->addWidget(webViews);

  // Finds slots by object name, for example on_btnPrew_clicked, so renaming a button silently
  // drops its connection.
  QMetaObject::connectSlotsByName(window);
}
