/*
 * Asks for confirmation with a cancel and a confirm button and returns the answer as the dialog's
 * result. The form class builds the widgets, then the constructor binds the window handler,
 * applies the button images and connects the three ways out. Those three follow one pattern:
 * report the click under its own name, then call accept() or reject(). Quitting itself is left to
 * the caller that reads the result.
 */
#include "app/dialogs/dialog_ensure_exist.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/form_parts.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "app/window_handler.h"

using namespace formparts;

// The widget pointers do not own anything: the dialog is the root of the widget tree and Qt
// deletes the children with it. setupUi must have run before the constructor uses a member, since
// they start as null.
class Ui_DialogEnsureExist {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QWidget* verticalWidget = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* horizontalWidget = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QLabel* label_exit = nullptr;
  QLabel* label_3 = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* label = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_quit = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogEnsureExist"));
    FixSize(dialog, 514, 250);
    dialog->setBaseSize(424, 115);
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 15, 15, 0));
    verticalWidget = Widget(dialog, "verticalWidget");
    rootLayout->addWidget(verticalWidget);
    verticalLayout = VBox(verticalWidget, "verticalLayout", 0, QMargins(24, 22, 24, 0));

    horizontalWidget = Widget(verticalWidget, "horizontalWidget");
    horizontalLayout_2 = HBox(horizontalWidget, "horizontalLayout_2", 6, QMargins(0, 0, 0, 0));
    label_exit = Label(horizontalWidget, "label_exit");
    FixSize(label_exit, 24, 24);
    horizontalLayout_2->addWidget(label_exit);
    FixedSpacer(horizontalLayout_2, 9, 20);
    label_3 = Label(horizontalWidget, "label_3", QStringLiteral("font:20px;color:#596876"));
    horizontalLayout_2->addWidget(label_3);
    label_2 = Label(horizontalWidget, "label_2", QStringLiteral("font:14px;color:#596876"));
    horizontalLayout_2->addWidget(label_2);
    ExpandingHSpacer(horizontalLayout_2);
    verticalLayout->addWidget(horizontalWidget);

    FixedHeightSpacer(verticalLayout, 20, 40);
    label = Label(verticalWidget, "label", QStringLiteral("font:18px; color:#596876"));
    label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label);
    ExpandingVSpacer(verticalLayout);

    // Created without a parent, unlike the other layouts; addLayout below hands it to
    // verticalLayout, which then owns it. The buttons are children of verticalWidget from the
    // start, so they already have the right parent.
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(15);
    // A style template whose %1 takes the image name: "btn_update_n" gives
    // url(:/imgs/btn_update_n). Both buttons share it, so a change of font or colour here reaches
    // both.
    const QString rule = QStringLiteral(
        "QPushButton {font:18px; font-weight:400; color:#FFFFFF;border-image: url(:/imgs/%1);}");
    btn_cancel = Button(verticalWidget, "btn_cancel", QSize(140, 40),
                        rule.arg(QStringLiteral("btn_update_later_n")));
    btn_quit = Button(verticalWidget, "btn_quit", QSize(140, 40),
                      rule.arg(QStringLiteral("btn_update_n")));
    horizontalLayout_3->addWidget(btn_cancel);
    horizontalLayout_3->addWidget(btn_quit);
    verticalLayout->addLayout(horizontalLayout_3);
    FixedHeightSpacer(verticalLayout, 20, 30);
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    const char* context = "DialogEnsureExist";
    // The constructor replaces this title after setupUi, so it does not stay on the window.
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    label_3->setText(QCoreApplication::translate(context, "Exit"));
    label_2->setText(QCoreApplication::translate(context, "退出"));
    label->setText(QCoreApplication::translate(context, "确定要退出应用？"));
    btn_cancel->setText(QCoreApplication::translate(context, "取消"));
    btn_quit->setText(QCoreApplication::translate(context, "确定"));
  }
};

DialogEnsureExist::DialogEnsureExist(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogEnsureExist>()) {
  ui->setupUi(this);
  setWindowTitle(QStringLiteral("EnsureExit"));
  // In Qt's flag values Dialog is 0x3 and Popup is 0x9; or-ed together they make 0xb, which is
  // Qt::Tool. The window type is therefore a tool window, not a popup that closes on a click
  // outside. Replacing the or by a plain Qt::Popup would change that behaviour.
  setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint | Qt::Popup);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 2);
  // Closing by the caption button counts as a cancel: it gives the same result as btn_cancel, and
  // just the reported name tells the two apart.
  connect(handler, &WindowHandler::closeClicked, this, [this] {
    reportClick(QStringLiteral("DialogEnsureExit-close"));
    reject();
  });
  Util::setBorderImageStyle(ui->label_exit, QStringLiteral("exit"), QString(), QString(), QString(),
                            QString());
  Util::setBorderImageStyle(ui->btn_quit, QStringLiteral("btn_update_n"),
                            QStringLiteral("btn_update_n"), QStringLiteral("btn_update_s"),
                            QString(), QString());
  Util::setBorderImageStyle(ui->btn_cancel, QStringLiteral("btn_update_later_n"),
                            QStringLiteral("btn_update_later_n"),
                            QStringLiteral("btn_update_later_s"), QString(), QString());
  // The one way to an accepted result in this file. The report comes first, before accept() hides
  // the dialog and lets a modal run return.
  connect(ui->btn_quit, &QPushButton::clicked, this, [this] {
    reportClick(QStringLiteral("DialogEnsureExit-quit"));
    accept();
  });
  connect(ui->btn_cancel, &QPushButton::clicked, this, [this] {
    reportClick(QStringLiteral("DialogEnsureExit-cancel"));
    reject();
  });
}

// Stays in this file because deleting the form through std::unique_ptr needs its full definition.
DialogEnsureExist::~DialogEnsureExist() = default;
