/*
 * Shows a short notice with a button that carries a running countdown, and closes itself when the
 * count runs out. The constructor builds the form, lays four labels into the button and starts the
 * timer, so the time counts from creation and not from showing. Each tick goes through onTimeout,
 * which updates the counter and its label together and at zero stops the timer, closes the box and
 * signals the end. A click takes a separate path and leaves the timer alone, so
 * signal_countdownFinish can still follow signal_clickedBtn while the object lives.
 */
#include "app/dialogs/dialog_theme_message_box.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialogs/dialog_timing.h"
#include "app/dialogs/form_parts.h"
#include "app/window_handler.h"

using namespace formparts;

namespace {

// Must agree with the "5" that the constructor puts into countLabel, or the first value shown
// would not match the count. From 5 the label goes 4, 3, 2, 1, 0, and the fifth tick closes the
// box.
constexpr int kCountdownStart = 5;

}  // namespace

// Non-owning pointers to the form's widgets. retranslateUi gives btn no text, because the
// constructor builds its caption from labels inside the button.
class Ui_DialogThemeMessageBox {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* icon = nullptr;
  QLabel* title = nullptr;
  QLabel* title2 = nullptr;
  QLabel* tips = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QPushButton* btn = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogThemeMessageBox"));
    FixSize(dialog, 514, 250);
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 0, 0, 0));

    // Has no parent until addLayout below puts it into rootLayout. The labels are created as
    // children of the dialog, so they do not depend on that step.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    const QMargins defaults = horizontalLayout->contentsMargins();
    horizontalLayout->setContentsMargins(22, 18, defaults.right(), defaults.bottom());
    icon = Label(dialog, "icon", QStringLiteral("border-image: url(:/imgs/tip_1);"));
    FixSize(icon, 24, 24);
    horizontalLayout->addWidget(icon);
    FixedSpacer(horizontalLayout, 10, 20);
    title = Label(dialog, "title",
                  QStringLiteral("font-size:20px;font-weight:600;color:rgba(89,104,118,1);"));
    FixSize(title, 66, 30);
    horizontalLayout->addWidget(title);
    title2 = Label(dialog, "title2",
                   QStringLiteral("font-size:14px;font-weight:600;color:rgba(89,104,118,1);"
                                  "padding-top:3px;"));
    FixSize(title2, 33, 27);
    horizontalLayout->addWidget(title2);
    ExpandingHSpacer(horizontalLayout, 40, 10);
    rootLayout->addLayout(horizontalLayout);

    FixedHeightSpacer(rootLayout, 20, 44);
    tips = Label(dialog, "tips",
                 QStringLiteral("font-size:18px;font-weight:400;color:rgba(89,104,118,1);"));
    // The alignment keeps the label at its own width in the middle instead of stretching it over
    // the row, so a short text appears centred.
    rootLayout->addWidget(tips, 0, Qt::AlignHCenter);
    FixedHeightSpacer(rootLayout, 20, 51);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ExpandingHSpacer(horizontalLayout_2);
    btn = Button(dialog, "btn", QSize(140, 40),
                 QStringLiteral("QPushButton{font:18px;color:#FFFFFF;border-image:url(:/new/"
                                "icon/image/help/button_help.png);}\nQPushButton:hover{"
                                "border-image:url(:/new/icon/image/help/button_help_s.png);}"));
    horizontalLayout_2->addWidget(btn);
    ExpandingHSpacer(horizontalLayout_2);
    rootLayout->addLayout(horizontalLayout_2);
    FixedHeightSpacer(rootLayout, 20, 30);
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    const char* context = "DialogThemeMessageBox";
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    title->setText(QCoreApplication::translate(context, "Notice"));
    title2->setText(QCoreApplication::translate(context, "提示"));
    tips->setText(QCoreApplication::translate(context, "文字"));
  }
};

DialogThemeMessageBox::DialogThemeMessageBox(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogThemeMessageBox>()) {
  ui->setupUi(this);

  // The button's caption is a row of four labels: "好的 (5s)" with the count on its own.
  auto* column = new QVBoxLayout(ui->btn);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const QString style = QStringLiteral("font-size:18px;font-weight:400;color:rgba(255,255,255,1);");
  const char* context = "DialogThemeMessageBox";
  // The labels are children of the button and are deleted with it. A plain text label ignores
  // mouse presses, which then reach the button beneath, so clicking on the caption works like
  // clicking beside it.
  auto makeLabel = [&](const char* text) {
    auto* label = new QLabel(QCoreApplication::translate(context, text), ui->btn);
    label->setStyleSheet(style);
    label->adjustSize();
    return label;
  };
  okLabel = makeLabel("好的");
  openLabel = makeLabel("(");
  // Has a label of its own so that a tick rewrites the number and leaves the translated texts
  // around it untouched.
  countLabel = makeLabel("5");
  closeLabel = makeLabel("s)");
  row->addStretch();
  row->addWidget(okLabel);
  row->addSpacing(5);
  row->addWidget(openLabel);
  row->addWidget(countLabel);
  row->addWidget(closeLabel);
  row->addStretch();
  column->addLayout(row);
  // The extra space below the row lifts the caption slightly above the middle of the button.
  column->addSpacing(2);

  setWindowFlag(Qt::Tool);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 3);
  connect(handler, &WindowHandler::closeClicked, this, &QWidget::close);
  connect(ui->btn, &QPushButton::clicked, this, [this] {
    emit signal_clickedBtn();
    close();
  });

  countdown = kCountdownStart;
  // As a child of the dialog the timer is destroyed with it, so no tick can reach a deleted box.
  countdownTimer = new QTimer(this);
  connect(countdownTimer, &QTimer::timeout, this, &DialogThemeMessageBox::onTimeout);
  countdownTimer->start(dialogtiming::countdownTickMs());
}

// The form class is complete here, as the std::unique_ptr member needs for deleting it.
DialogThemeMessageBox::~DialogThemeMessageBox() = default;

void DialogThemeMessageBox::setTips(const QString& text) {
  // Replaces the placeholder "文字" from retranslateUi; without a call to setTips the box would show
  // that.
  ui->tips->setText(text);
  ui->tips->adjustSize();
}

void DialogThemeMessageBox::onTimeout() {
  // Lowered before it is shown and tested, so "0" is written to the label on the last tick, just
  // before the box closes.
  --countdown;
  countLabel->setText(QString::number(countdown));
  if (countdown > 0)
    return;
  countdownTimer->stop();
  countdown = kCountdownStart;
  // Here close() comes before the signal, the reverse of the click path: directly connected
  // receivers run after the box has been closed.
  close();
  emit signal_countdownFinish();
}
