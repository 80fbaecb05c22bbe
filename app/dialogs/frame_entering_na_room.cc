/*
 * Builds the classroom-entry screen and switches it between waiting and failed. setupUi creates a
 * centred column: animation, loading text, a failure line with an exit button, and the error code.
 * The constructor attaches the movie, forwards the button's click as signal_exitNARoom, and calls
 * setErrorCode(0) to begin without a failure. From then on setErrorCode decides whether the
 * failure parts are visible.
 */
#include "app/dialogs/frame_entering_na_room.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Ends on "click" because the exit button beside it completes the sentence. The bytes are decoded
// as UTF-8, so the literal must be stored in that encoding.
const char kFailedTip[] = "哎呀......进教室失败, 点击";

QSpacerItem* FixedHeight(int height) {
  return new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

}  // namespace

void Ui_FrameEnteringNARoom::setupUi(QFrame* frame) {
  // A name the caller has already given is kept.
  if (frame->objectName().isEmpty())
    frame->setObjectName(QStringLiteral("FrameEnteringNARoom"));
  frame->resize(900, 550);
  frame->setStyleSheet(QStringLiteral("background:#0D234A;"));
  gridLayout_2 = new QGridLayout(frame);
  gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
  gridLayout_2->setSpacing(0);
  gridLayout_2->setContentsMargins(0, 0, 0, 0);
  gridFrame = new QFrame(frame);
  gridFrame->setObjectName(QStringLiteral("gridFrame"));
  gridFrame->setStyleSheet(QString());
  gridLayout = new QGridLayout(gridFrame);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  // Expanding spacers on the four sides of cell (1,1) share the spare room, which keeps the column
  // centred as the frame is resized.
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
  gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
  gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);

  // Starts without a parent; adding it to gridLayout below hands over ownership. The labels name
  // gridFrame as their parent themselves.
  verticalLayout = new QVBoxLayout();
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  loadingGif = new QLabel(gridFrame);
  loadingGif->setObjectName(QStringLiteral("loadingGif"));
  loadingGif->setMinimumSize(130, 130);
  loadingGif->setMaximumSize(130, 130);
  verticalLayout->addWidget(loadingGif, 0, Qt::AlignHCenter);
  verticalLayout->addItem(FixedHeight(8));
  loading = new QLabel(gridFrame);
  loading->setObjectName(QStringLiteral("loading"));
  loading->setStyleSheet(QStringLiteral("font:18px; font-weight:500; color:#FFFFFF;"));
  loading->setText(QString::fromUtf8("加载中......"));
  verticalLayout->addWidget(loading, 0, Qt::AlignHCenter);
  verticalLayout->addItem(FixedHeight(23));

  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(0);
  lblFailedTip = new QLabel(gridFrame);
  lblFailedTip->setObjectName(QStringLiteral("lblFailedTip"));
  lblFailedTip->setStyleSheet(QStringLiteral("font:14px; color:#FFFFFF;"));
  lblFailedTip->setText(QString::fromUtf8(kFailedTip));
  horizontalLayout->addWidget(lblFailedTip);
  horizontalLayout->addItem(new QSpacerItem(6, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  btnExitRoom = new QPushButton(gridFrame);
  btnExitRoom->setObjectName(QStringLiteral("btnExitRoom"));
  btnExitRoom->setStyleSheet(
      QStringLiteral("font:14px; text-decoration: underline; color:#FF6600; border:none;"));
  btnExitRoom->setText(QString::fromUtf8("退出教室"));
  horizontalLayout->addWidget(btnExitRoom);
  verticalLayout->addLayout(horizontalLayout);
  verticalLayout->addItem(FixedHeight(15));
  lblErrorCode = new QLabel(gridFrame);
  lblErrorCode->setObjectName(QStringLiteral("lblErrorCode"));
  lblErrorCode->setStyleSheet(QStringLiteral("font:12px; color:#A598FF;"));
  // Gives way to an empty text as soon as the constructor calls setErrorCode(0).
  lblErrorCode->setText(QString::fromUtf8("错误码: 100"));
  verticalLayout->addWidget(lblErrorCode, 0, Qt::AlignHCenter);
  gridLayout->addLayout(verticalLayout, 1, 1);
  gridLayout_2->addWidget(gridFrame, 0, 0);
  frame->setWindowTitle(QStringLiteral("Form"));
}

FrameEnteringNARoom::FrameEnteringNARoom(QWidget* parent)
    : QFrame(parent), ui(std::make_unique<Ui_FrameEnteringNARoom>()) {
  ui->setupUi(this);
  // Owned by the frame, since QLabel::setMovie takes no ownership. The empty format makes Qt
  // detect the image type itself.
  waitingMovie = new QMovie(QStringLiteral(":/new/icon/image/waiting.gif"), QByteArray(), this);
  // Reads the label's 130 by 130 minimum, so setupUi has to run first.
  waitingMovie->setScaledSize(ui->loadingGif->minimumSize());
  ui->loadingGif->setMovie(waitingMovie);
  waitingMovie->start();
  connect(ui->btnExitRoom, &QPushButton::clicked, this, &FrameEnteringNARoom::signal_exitNARoom);
  setErrorCode(0);
}

FrameEnteringNARoom::~FrameEnteringNARoom() = default;

// Negative codes count as failures too. The method can be called repeatedly: 100 shows "错误码: 100",
// and a later 0 clears and hides it. The animation and loading text are left as they are.
void FrameEnteringNARoom::setErrorCode(int code) {
  const bool failed = code != 0;
  ui->btnExitRoom->setVisible(failed);
  ui->lblFailedTip->setText(failed ? QString::fromUtf8(kFailedTip) : QString());
  ui->lblErrorCode->setText(failed ? QString::fromUtf8("错误码: %1").arg(code, 0, 10, QChar(' '))
                                   : QString());
  ui->lblFailedTip->setVisible(failed);
  ui->lblErrorCode->setVisible(failed);
}
