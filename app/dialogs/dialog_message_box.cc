/*
 * Builds a message box whose texts, icon and buttons are filled in after construction through
 * setHead, setMessage and setButtons. Empty texts hide the matching title parts and buttons, and
 * the message switches between a centred single line and two indented lines. A first line that is
 * too long, or holds a carriage return, is divided by splitMessage before the layout is chosen.
 * Clicks reach the caller as signals, not as a dialog result, so receivers should be connected
 * before the box is shown.
 */
#include "app/dialogs/dialog_message_box.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/form_parts.h"
#include "app/window_handler.h"

using namespace formparts;

namespace {

// Counted in QString units (UTF-16), not in pixels, so the limit does not depend on the width of
// the letters.
constexpr int kFirstLineLength = 24;
// Character 13 is "\r". A lone "\n" is not looked for and does not split the message.
constexpr QChar kCarriageReturn = QChar(13);

// One arg() call fills both places of %1: "dlg_btn_cancel" gives dlg_btn_cancel.png for the normal
// state and dlg_btn_cancel_s.png while pressed. A new button image therefore needs both files
// under that naming.
QString ButtonStyle(const char* image) {
  return QStringLiteral(
             "QPushButton {font: 18px;color:#FFFFFF; border-image: "
             "url(:/new/icon/image/%1.png);}\nQPushButton:pressed {border-image: "
             "url(:/new/icon/image/%1_s.png);}")
      .arg(QString::fromLatin1(image));
}

}  // namespace

// Non-owning pointers into the dialog's widget tree. The setters of DialogMessageBox write
// straight to these members, and setMessage also uses verticalLayout to realign the two message
// labels.
class Ui_DialogMessageBox {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QFrame* horizontalFrame = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QWidget* verticalWidget = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* horizontalWidget = nullptr;
  QHBoxLayout* h_layout_title = nullptr;
  QLabel* icon = nullptr;
  QLabel* mainTitle = nullptr;
  QLabel* secondTitle = nullptr;
  QLabel* label_first = nullptr;
  QLabel* label_second = nullptr;
  QWidget* verticalWidget_2 = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QPushButton* btnLeft = nullptr;
  QPushButton* btnRight = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogMessageBox"));
    dialog->resize(540, 250);
    dialog->setMinimumWidth(514);
    dialog->setMaximumSize(540, 250);
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 0, 0, 0));
    horizontalFrame = new QFrame(dialog);
    horizontalFrame->setObjectName(QStringLiteral("horizontalFrame"));
    rootLayout->addWidget(horizontalFrame);
    horizontalLayout = new QHBoxLayout(horizontalFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // Keeps the layout's default left, top and right margins and overrides the bottom one, which
    // sets the gap under the buttons.
    const QMargins m = horizontalLayout->contentsMargins();
    horizontalLayout->setContentsMargins(m.left(), m.top(), m.right(), 30);
    verticalWidget = Widget(horizontalFrame, "verticalWidget");
    horizontalLayout->addWidget(verticalWidget);
    verticalLayout = VBox(verticalWidget, "verticalLayout", 4, QMargins(0, 0, 0, 0));

    horizontalWidget = Widget(verticalWidget, "horizontalWidget");
    h_layout_title = new QHBoxLayout(horizontalWidget);
    h_layout_title->setObjectName(QStringLiteral("h_layout_title"));
    h_layout_title->setContentsMargins(22, 18, 0, 0);
    icon =
        Label(horizontalWidget, "icon",
              QStringLiteral("border-image: url(:/new/icon/image/messagebox/ico_question.png);"));
    FixSize(icon, 24, 24);
    h_layout_title->addWidget(icon);
    mainTitle = Label(horizontalWidget, "mainTitle",
                      QStringLiteral("font:20px; font-weight:600; color:#596876;"));
    mainTitle->setFixedHeight(30);
    h_layout_title->addWidget(mainTitle);
    secondTitle = Label(horizontalWidget, "secondTitle",
                        QStringLiteral("font:13px; font-weight:500; color:#8f596876;"));
    h_layout_title->addWidget(secondTitle);
    ExpandingHSpacer(h_layout_title);
    verticalLayout->addWidget(horizontalWidget);

    // Together with the spacer after label_second this shares out the spare height, so the message
    // sits midway between title and buttons.
    ExpandingVSpacer(verticalLayout);
    label_first =
        Label(verticalWidget, "label_first", QStringLiteral("font: 18px; color:#596876;"));
    verticalLayout->addWidget(label_first);
    label_second =
        Label(verticalWidget, "label_second", QStringLiteral("font: 18px; color:#596876;"));
    verticalLayout->addWidget(label_second);
    ExpandingVSpacer(verticalLayout);

    verticalWidget_2 = Widget(verticalWidget, "verticalWidget_2");
    horizontalLayout_2 = HBox(verticalWidget_2, "horizontalLayout_2", 62, QMargins(0, 0, 0, 0));
    // With an expanding spacer on both sides the button row stays centred. A hidden widget takes
    // no room in a layout, so a single remaining button is centred too.
    ExpandingHSpacer(horizontalLayout_2);
    btnLeft = Button(verticalWidget_2, "btnLeft", QSize(120, 40), ButtonStyle("dlg_btn_cancel"));
    horizontalLayout_2->addWidget(btnLeft);
    btnRight = Button(verticalWidget_2, "btnRight", QSize(120, 40), ButtonStyle("dlg_btn_confirm"));
    horizontalLayout_2->addWidget(btnRight);
    ExpandingHSpacer(horizontalLayout_2);
    verticalLayout->addWidget(verticalWidget_2);

    // These texts are placeholders. One that is not replaced through the setters, such as "第一行",
    // would be seen by the user.
    const char* context = "DialogMessageBox";
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    mainTitle->setText(QCoreApplication::translate(context, "Help"));
    secondTitle->setText(QCoreApplication::translate(context, "求助"));
    label_first->setText(QCoreApplication::translate(context, "第一行"));
    label_second->setText(QCoreApplication::translate(context, "第二行"));
    btnLeft->setText(QCoreApplication::translate(context, "取消"));
    btnRight->setText(QCoreApplication::translate(context, "确认"));
  }
};

DialogMessageBox::DialogMessageBox(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogMessageBox>()) {
  ui->setupUi(this);
  setWindowFlag(Qt::Tool);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 3);
  connect(handler, &WindowHandler::closeClicked, this, &QWidget::close);
  // The signal goes out before close(), so directly connected receivers run while the box is still
  // open. The right button works the same way.
  connect(ui->btnLeft, &QPushButton::clicked, this, [this] {
    emit signal_clickedBtnLeft();
    close();
  });
  connect(ui->btnRight, &QPushButton::clicked, this, [this] {
    emit signal_clickedBtnRight();
    close();
  });
}

DialogMessageBox::~DialogMessageBox() = default;

// Sets text and visibility of the three parts on every call, so a part hidden by an empty string
// comes back when a later call fills it.
void DialogMessageBox::setHead(const QString& title,
                               const QString& subtitle,
                               const QString& iconStyle) {
  setWindowTitle(title);
  ui->mainTitle->setText(title);
  ui->mainTitle->setVisible(!title.isEmpty());
  ui->secondTitle->setText(subtitle);
  ui->secondTitle->setVisible(!subtitle.isEmpty());
  ui->icon->setStyleSheet(iconStyle);
  ui->icon->setVisible(!iconStyle.isEmpty());
}

// Changes both strings in place, and neither pointer may be null. A carriage return at index 1 or
// later decides the split, whatever the length; at index 0, or without one, the length limit
// applies. With 30 characters and no carriage return, 24 stay in the first line and the other 6
// are put in front of the second, with no separator. A first line of exactly 24 is left whole.
void DialogMessageBox::splitMessage(QString* first, QString* second) {
  QString overflow;
  const int carriageReturn = first->indexOf(kCarriageReturn);
  if (carriageReturn >= 1) {
    // mid() starts at the carriage return itself, so the character moves to the second text:
    // "ab\rcd" leaves "ab" and passes on "\rcd".
    overflow = first->mid(carriageReturn);
    first->truncate(carriageReturn);
  } else if (first->size() > kFirstLineLength) {
    overflow = first->mid(kFirstLineLength);
    first->truncate(kFirstLineLength);
  }
  if (!overflow.isEmpty())
    *second = overflow + *second;
}

// The parameters are copies, so splitting leaves the caller's strings alone.
void DialogMessageBox::setMessage(QString first, QString second) {
  splitMessage(&first, &second);
  ui->label_first->setText(first);
  ui->label_second->setText(second);
  // Tested after the split: a long first text with an empty second one already counts as two lines
  // here.
  const bool single = second.isEmpty();
  const Qt::Alignment alignment = single ? Qt::AlignHCenter : Qt::AlignLeft;
  ui->verticalLayout->setAlignment(ui->label_first, alignment);
  ui->verticalLayout->setAlignment(ui->label_second, alignment);
  // With two lines both labels get the same 64 pixel left margin, so they start at the same
  // column. Each call sets the complete style, which removes what the other case left behind.
  ui->label_first->setStyleSheet(
      single ? QStringLiteral("font: 18px; color:#596876;margin-top:15px")
             : QStringLiteral("font: 18px; color:#596876;margin-left:64px;"));
  ui->label_second->setStyleSheet(
      single ? QStringLiteral("font: 18px; color:#596876;")
             : QStringLiteral("font: 18px; color:#596876;margin-left:64px;"));
}

// An empty caption hides its button: an empty left text and "OK" on the right leave one button.
void DialogMessageBox::setButtons(const QString& left, const QString& right) {
  ui->btnLeft->setText(left);
  ui->btnLeft->setVisible(!left.isEmpty());
  ui->btnRight->setText(right);
  ui->btnRight->setVisible(!right.isEmpty());
}
