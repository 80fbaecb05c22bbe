/*
 * Lays out the new-version prompt, fills it with a version and release notes, and turns the user's
 * choice into the dialog's result. The constructor builds the form and connects the buttons;
 * fillOffer and fillForced then go through fill, which sets the texts and shows or hides the ways
 * to postpone. The forced flag kept there is read again by keyPressEvent. The window handler has
 * to be bound before fill runs, because fill asks it for the close button.
 */
#include "app/dialogs/dialog_update.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/dialogs/form_parts.h"
#include "app/dialogs/group_push_button.h"
#include "app/qos_report.h"
#include "app/window_handler.h"

using namespace formparts;

// Holds plain pointers: the widgets and the layout belong to the dialog through Qt's parent chain,
// so destroying this object frees none of them.
class Ui_DialogUpdate {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QWidget* widget = nullptr;
  QLabel* label_newVersion = nullptr;
  QLabel* label_v_tips = nullptr;
  QLabel* label_updateDetails = nullptr;
  QTextEdit* textEdit = nullptr;
  QPushButton* btnLater = nullptr;
  QPushButton* btnUpdate = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogUpdate"));
    FixSize(dialog, 500, 300);
    dialog->setStyleSheet(
        QStringLiteral("QDialog{width:500px;\nheight:300px;\nbackground:rgba(255,255,255,1);"
                       "\nborder-radius:8px;}"));
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 0, 0, 0));
    widget = Widget(dialog, "widget");
    FixSize(widget, 500, 300);
    widget->setStyleSheet(
        QStringLiteral("QWidget{width:500px;\nheight:300px;\nbackground:rgba(255,255,255,1);"
                       "\nborder-radius:8px;}"));
    rootLayout->addWidget(widget);

    // Positions are absolute within the 500 by 300 panel, with no layout to correct them. The
    // buttons, for instance, span 120 to 240 and 260 to 380, which leaves 120 pixels free on both
    // sides.
    auto place = [](QWidget* child, int x, int y, int w, int h, bool fixHeight) {
      child->setGeometry(x, y, w, h);
      if (fixHeight)
        child->setFixedHeight(h);
    };
    label_newVersion =
        Label(widget, "label_newVersion",
              QStringLiteral("font-size:20px;font-weight:600;color:rgba(34,34,34,1);"));
    label_newVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label_newVersion, 30, 30, 400, 28, true);
    label_v_tips = Label(widget, "label_v_tips",
                         QStringLiteral("font-size:14px;font-weight:400;color:rgba(34,34,34,1);"));
    label_v_tips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label_v_tips, 30, 66, 440, 20, true);
    label_updateDetails =
        Label(widget, "label_updateDetails",
              QStringLiteral("font-size:14px;font-weight:500;color:rgba(34,34,34,1);"));
    place(label_updateDetails, 30, 106, 181, 20, true);
    textEdit = new QTextEdit(widget);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setFrameShape(QFrame::NoFrame);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    textEdit->setStyleSheet(QStringLiteral(
        "font-size:14px;font-weight:400;color:rgba(102,102,102,1);line-height:20px;"));
    place(textEdit, 30, 134, 440, 80, false);
    btnLater = Button(widget, "btnLater", QSize(), WhiteButtonStyle());
    place(btnLater, 120, 238, 120, 32, false);
    btnUpdate = Button(widget, "btnUpdate", QSize(), RedButtonStyle());
    place(btnUpdate, 260, 238, 120, 32, false);
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    const char* context = "DialogUpdate";
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    label_newVersion->setText(QCoreApplication::translate(context, "A new version is available!"));
    // Initial wording; fill puts the offered version here, and calling retranslateUi after it
    // would bring this text back.
    label_v_tips->setText(QCoreApplication::translate(
        context, "Tutorly V 1.1.1 is ready to be downloaded. Update now?"));
    label_updateDetails->setText(QCoreApplication::translate(context, "Update Details"));
    btnLater->setText(QCoreApplication::translate(context, "Update Later"));
    btnUpdate->setText(QCoreApplication::translate(context, "Update Now"));
  }
};

DialogUpdate::DialogUpdate(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogUpdate>()) {
  ui->setupUi(this);
  // Replaces the title that setupUi has just set, so it must follow that call.
  setWindowTitle(QStringLiteral("UpdateWindow"));
  // Adds to the flags present so far. Changing flags hides a visible Qt widget, so this belongs
  // before the first show.
  setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint | Qt::Tool);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 2);
  connect(handler, &WindowHandler::closeClicked, this, &QWidget::close);
  connect(ui->btnUpdate, &QPushButton::clicked, this, [this] {
    reportQosEvent(QStringLiteral("ui_upgrade_begin"), QString());
    accept();
  });
  connect(ui->btnLater, &QPushButton::clicked, this, [this] {
    reportQosEvent(QStringLiteral("ui_upgrade_cancel"), QStringLiteral("user click cancel"));
    reject();
  });
}

DialogUpdate::~DialogUpdate() = default;

void DialogUpdate::fillOffer(const QString& version, const QString& details) {
  fill(version, details, false);
}

void DialogUpdate::fillForced(const QString& version, const QString& details) {
  fill(version, details, true);
}

// Sets visibility in both directions, so a dialog filled as forced and later as an offer gets its
// postpone controls back.
void DialogUpdate::fill(const QString& version, const QString& details, bool forced) {
  this->forced = forced;
  if (QWidget* close = windowHandler()->closeButton())
    close->setVisible(!forced);
  ui->btnLater->setVisible(!forced);
  // Translations are looked up by source text, so this sentence with %1 needs its own entry beside
  // the one in retranslateUi.
  ui->label_v_tips->setText(tr("Tutorly V %1 is ready to be downloaded. Update now?").arg(version));
  // QTextEdit::setText guesses the format, so notes that look like HTML are rendered as rich text.
  ui->textEdit->setText(details);
}

void DialogUpdate::keyPressEvent(QKeyEvent* event) {
  // Escape rejects as "Update Later" does; a forced offer has no way to put it off.
  if (forced && event->matches(QKeySequence::Cancel)) {
    // Accepting keeps Qt from passing the key on to a parent widget.
    event->accept();
    return;
  }
  CDialogBase::keyPressEvent(event);
}
