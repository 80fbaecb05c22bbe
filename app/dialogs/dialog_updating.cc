/*
 * Shows an update's progress on one bar and switches to an error view when it fails. Byte counts
 * pass through downloadPercent and install steps through showInstallProgress; both end in
 * showValue, which sets bar and text together. setErrorState swaps the bar for the two buttons,
 * and the retry button swaps it back and emits tryAgain for the owner to act on. The force flag
 * governs the caption close button and Escape.
 */
#include "app/dialogs/dialog_updating.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "app/dialogs/form_parts.h"
#include "app/dialogs/group_push_button.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "app/window_handler.h"

using namespace formparts;

namespace {

// The download fills the bar up to here; install steps count on from it to kFull, which leaves
// room for ten.
constexpr int kDownloadShare = 90;
constexpr int kFull = 100;

}  // namespace

class Ui_DialogUpdating {
 public:
  QVBoxLayout* rootLayout = nullptr;
  QWidget* widget = nullptr;
  QLabel* label = nullptr;
  QWidget* widget_progress = nullptr;
  QLabel* label_progress = nullptr;
  QProgressBar* progressBar = nullptr;
  QPushButton* btnTryAgain = nullptr;
  QPushButton* btnClose = nullptr;

  void setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("DialogUpdating"));
    FixSize(dialog, 540, 360);
    dialog->setStyleSheet(QStringLiteral("background:rgba(255,255,255,1);"));
    rootLayout = VBox(dialog, "rootLayout", 0, QMargins(0, 0, 0, 0));
    widget = Widget(dialog, "widget");
    FixSize(widget, 540, 247);
    rootLayout->addWidget(widget);
    label = Label(widget, "label");
    label->setGeometry(180, 90, 180, 73);
    widget_progress = Widget(dialog, "widget_progress");
    FixSize(widget_progress, 540, 114);
    widget_progress->setStyleSheet(QStringLiteral("background:rgba(255,255,255,1);"));
    rootLayout->addWidget(widget_progress);
    label_progress = Label(widget_progress, "label_progress",
                           QStringLiteral("font-size:16px;font-family:Helvetica;"
                                          "color:rgba(34,34,34,1);"));
    label_progress->setGeometry(40, 39, 441, 16);
    label_progress->setMinimumWidth(200);
    label_progress->setFixedHeight(16);
    progressBar = new QProgressBar(widget_progress);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(40, 65, 460, 12);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, kFull);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar {background:rgba(240,240,240,1);border-radius:6px;}\nQProgressBar::chunk "
        "{background:rgba(255,77,77,1);border-radius:6px;}"));
    // The buttons begin at y 70, inside the bar's 65 to 77, so the two must not be visible
    // together; setErrorState sees to that.
    btnTryAgain = Button(widget_progress, "btnTryAgain", QSize(), RedButtonStyle());
    btnTryAgain->setGeometry(120, 70, 120, 32);
    btnClose = Button(widget_progress, "btnClose", QSize(), WhiteButtonStyle());
    btnClose->setGeometry(280, 70, 120, 32);
    const char* context = "DialogUpdating";
    dialog->setWindowTitle(QCoreApplication::translate(context, "Dialog"));
    btnTryAgain->setText(QCoreApplication::translate(context, "Try Again"));
    btnClose->setText(QCoreApplication::translate(context, "Close"));
    // Connects on_btnTryAgain_clicked and on_btnClose_clicked by object name. The buttons must
    // already exist, and renaming one without its slot drops the connection with no compile error.
    QMetaObject::connectSlotsByName(dialog);
  }
};

DialogUpdating::DialogUpdating(QWidget* parent)
    : CDialogBase(parent), ui(std::make_unique<Ui_DialogUpdating>()) {
  ui->setupUi(this);
  // The new name lets the #widget_bg selector match this widget alone; a sheet without a selector
  // would pass the image on to the label inside.
  ui->widget->setObjectName(QStringLiteral("widget_bg"));
  ui->widget->setStyleSheet(
      QStringLiteral("#widget_bg{border-image: url(%1);}").arg(Util::imagePath("update_bg")));
  ui->label->setStyleSheet(
      QStringLiteral("QLabel{border-image: url(%1);}").arg(Util::imagePath("update_logo")));
  setErrorState(false);
  setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint | Qt::Tool);
  WindowHandler* handler = bindWindowHandler(ui->rootLayout, 2);
  connect(handler, &WindowHandler::closeClicked, this, [this] {
    reportQosEvent(QStringLiteral("ui_upgrade_download_cancel"), QStringLiteral("user click x"));
    close();
  });
  ui->progressBar->setRange(0, kFull);
  ui->progressBar->setValue(0);
}

DialogUpdating::~DialogUpdating() = default;

void DialogUpdating::setForce(bool force) {
  forceMode = force;
  if (QWidget* close = windowHandler()->closeButton())
    close->setVisible(!forceMode);
}

void DialogUpdating::resetProgress() {
  showValue(0);
}

// Example: 10 MiB in total and 5 MiB transferred give 10240 and 5120 KiB, 50 percent, and so 45 on
// the bar. A total under 1024 bytes shifts to 0 and returns -1, which also avoids a division by
// zero. The speed matters only through its sign.
int DialogUpdating::downloadPercent(int64_t totalSize, int64_t transSize, int64_t speed) {
  const int64_t total = totalSize >> 10;
  const int64_t transferred = transSize >> 10;
  if (total <= 0 || (speed >> 10) < 0)
    return -1;
  // Fractions are cut twice: a third gives 33, then 29.7, then 29.
  const int64_t share = static_cast<int64_t>(static_cast<double>(transferred * 100 / total) * 0.9);
  // More transferred than the total (or a negative count) stays inside the download's
  // share of the bar.
  return static_cast<int>(qBound<int64_t>(0, share, kDownloadShare));
}

void DialogUpdating::showDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) {
  const int percent = downloadPercent(totalSize, transSize, speed);
  if (percent >= 0)
    showValue(percent);
}

// Step 4 gives 94, and 10 or more gives 100. Adding in double keeps a very large step from
// overflowing before the clamp.
void DialogUpdating::showInstallProgress(int64_t step) {
  const double value = static_cast<double>(step) + kDownloadShare;
  showValue(static_cast<int>(qBound(0.0, value, static_cast<double>(kFull))));
}

void DialogUpdating::showValue(int value) {
  ui->progressBar->setValue(value);
  ui->label_progress->setText(tr("Downloading %1%").arg(value));
}

void DialogUpdating::showFailure() {
  setErrorState(true);
}

void DialogUpdating::setErrorState(bool on) {
  ui->progressBar->setVisible(!on);
  ui->btnTryAgain->setVisible(on);
  ui->btnClose->setVisible(on);
  ui->label_progress->setText(on ? tr("Oops,something went wrong.Please try again later")
                                 : tr("Downloading %1%").arg(0));
}

void DialogUpdating::on_btnTryAgain_clicked() {
  // Done before the signal, so that a directly connected slot which calls showFailure at once
  // keeps the error view.
  setErrorState(false);
  emit tryAgain();
}

void DialogUpdating::on_btnClose_clicked() {
  reject();
}

// isHidden reflects the button's own setVisible state, so the test does not depend on whether the
// dialog itself is on screen.
void DialogUpdating::keyPressEvent(QKeyEvent* event) {
  // Escape rejects as a close button does: in force mode only once "Close" shows after a
  // failure, never during the forced download.
  if (forceMode && ui->btnClose->isHidden() && event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  CDialogBase::keyPressEvent(event);
}
