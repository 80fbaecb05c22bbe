/*
 * Builds a fixed-width question with one continue button and leaves the decision to the caller
 * through the dialog's result. The form class creates the widgets and their texts; the dialog's
 * constructor then sets the window flags, binds the window handler and connects the two ways out.
 * setupUi has to run first, because the handler needs the root layout and the connections need the
 * button. Nothing here clears a cache or restarts the program: that is up to whoever runs the
 * dialog.
 */
#include "app/dialogs/dialog_ensure_clear_cache.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/form_parts.h"
#include "app/util.h"
#include "app/window_handler.h"

using namespace formparts;

// Holds plain pointers to the widgets and layouts. The widgets are children of the dialog,
// directly or through verticalWidget and caption, so Qt deletes them with it and this class needs
// no destructor.
class Ui_DialogEnsureClearCache {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QWidget* verticalWidget = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* caption = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* label = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* label_3 = nullptr;
  QLabel* label_4 = nullptr;
  QLabel* label_5 = nullptr;
  QPushButton* btn_continue = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogEnsureClearCache"));
    dialog->resize(528, 262);
    dialog->setMinimumSize(528, 262);
    dialog->setMaximumSize(528, 260);
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 15, 15, 0));
    verticalWidget = Widget(dialog, "verticalWidget");
    rootLayout->addWidget(verticalWidget);
    verticalLayout = VBox(verticalWidget, "verticalLayout", 0, QMargins(24, 22, 24, 0));

    caption = Widget(verticalWidget, "caption");
    caption->setFixedHeight(30);
    horizontalLayout = HBox(caption, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    label = Label(caption, "label", QStringLiteral("border-image: url(:/imgs/tip_1);"));
    FixSize(label, 24, 23);
    horizontalLayout->addWidget(label);
    FixedSpacer(horizontalLayout, 13, 20);
    label_2 =
        Label(caption, "label_2", QStringLiteral("font: 20px; font-weight:550; color: #596876;"));
    // The width does not follow the text: a translation wider than 66 pixels would be cut off.
    label_2->setFixedWidth(66);
    horizontalLayout->addWidget(label_2);
    label_3 = Label(caption, "label_3",
                    QStringLiteral("font: 14px; font-weight:600; color: #AAB1B9;padding-top:2px;"));
    horizontalLayout->addWidget(label_3);
    ExpandingHSpacer(horizontalLayout);
    verticalLayout->addWidget(caption);

    FixedHeightSpacer(verticalLayout, 20, 35);
    label_4 = Label(verticalWidget, "label_4",
                    QStringLiteral("font:18px; color:#596876;padding:0px 0px 0px 32px;"));
    label_4->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    verticalLayout->addWidget(label_4);
    FixedHeightSpacer(verticalLayout, 20, 12);
    label_5 = Label(verticalWidget, "label_5",
                    QStringLiteral("font:14px;color:#B7BFC5;padding:0px 0px 0px 34px;"));
    verticalLayout->addWidget(label_5);
    FixedHeightSpacer(verticalLayout, 20, 40);
    btn_continue = Button(verticalWidget, "btn_continue", QSize(140, 40),
                          QStringLiteral("QPushButton {font:18px; font-weight:400; "
                                         "color:#FFFFFF;border-image: url(:/imgs/btn_update_n);}"));
    verticalLayout->addWidget(btn_continue, 0, Qt::AlignHCenter);
    ExpandingVSpacer(verticalLayout);
    // Comes last because retranslateUi writes to labels that must already exist.
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    const char* context = "DialogEnsureClearCache";
    // A placeholder: the constructor sets its own window title right after setupUi.
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    label_2->setText(QCoreApplication::translate(context, "Notice"));
    label_3->setText(QCoreApplication::translate(context, "提示"));
    label_4->setText(
        QCoreApplication::translate(context, "清除缓存后，需要重新启动客户端，是否继续？"));
    label_5->setText(QCoreApplication::translate(context, "Tips：账号、密码也会清除喔~"));
    btn_continue->setText(QCoreApplication::translate(context, "继续"));
  }
};

DialogEnsureClearCache::DialogEnsureClearCache(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogEnsureClearCache>()) {
  ui->setupUi(this);
  setWindowTitle(QStringLiteral("EnsureClearCache"));
  // Qt::Tool contains the bits of Qt::Dialog, so or-ing it into a dialog's flags turns the window
  // type into a tool window. Changing flags hides a visible window, which does no harm here as the
  // dialog has not been shown yet.
  setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint | Qt::Tool);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 2);
  connect(handler, &WindowHandler::closeClicked, this, &QWidget::close);
  Util::setBorderImageStyle(ui->label, QStringLiteral("tip_1"), QString(), QString(), QString(),
                            QString());
  Util::setBorderImageStyle(ui->btn_continue, QStringLiteral("btn_update_n"),
                            QStringLiteral("btn_update_n"), QStringLiteral("btn_update_s"),
                            QString(), QString());
  // accept() ends a modal run with QDialog::Accepted, which is how the caller tells "continue"
  // from the caption button's close.
  connect(ui->btn_continue, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the form class is complete: std::unique_ptr cannot delete a type that is
// only forward declared, as it is in the header.
DialogEnsureClearCache::~DialogEnsureClearCache() = default;
