// FrameEnteringNARoom: the frame the main window shows while it enters a classroom: a
// waiting animation with "loading" text, and a failure line with an error code and an exit
// link that appear only for a non-zero error code. GUI thread only.
#pragma once

#include <QFrame>

#include <memory>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMovie;
class QPushButton;
class QVBoxLayout;

class Ui_FrameEnteringNARoom {
 public:
  QGridLayout* gridLayout_2 = nullptr;
  QFrame* gridFrame = nullptr;
  QGridLayout* gridLayout = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QLabel* loadingGif = nullptr;
  QLabel* loading = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* lblFailedTip = nullptr;
  QPushButton* btnExitRoom = nullptr;
  QLabel* lblErrorCode = nullptr;

  void setupUi(QFrame* frame);
};

class FrameEnteringNARoom : public QFrame {
  Q_OBJECT

 public:
  explicit FrameEnteringNARoom(QWidget* parent = nullptr);
  ~FrameEnteringNARoom() override;

  // Non-zero shows the failure text, the code and the exit link; 0 hides all three.
  void setErrorCode(int code);
  const Ui_FrameEnteringNARoom& form() const { return *ui; }

 signals:
  void signal_exitNARoom();

 private:
  std::unique_ptr<Ui_FrameEnteringNARoom> ui;
  QMovie* waitingMovie = nullptr;
};
