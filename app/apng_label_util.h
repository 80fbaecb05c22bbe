// ApngLabelUtil: a label that plays a horizontal strip of equally wide frames from one
// image, one frame per timer tick, each stretched over the whole label. GUI thread only.
#pragma once

#include <QLabel>
#include <QPixmap>

#include <memory>

class QTimer;

class ApngLabelUtil : public QLabel {
  Q_OBJECT

 public:
  explicit ApngLabelUtil(QWidget* parent = nullptr);
  ~ApngLabelUtil() override;

  // Replaces the strip with the image at the path.
  void setImage(const QString& path);
  // False (nothing changed) for a non-positive count or interval, or without a strip.
  bool setFrames(int count, int interval);
  // Restarts the animation at frame 0; nothing without a strip.
  void start();
  void stop();

  int frameIndex() const { return frameIndex_; }
  int frameCount() const { return frameCount_; }
  int frameWidth() const { return frameWidth_; }
  int interval() const { return interval_; }
  bool isRunning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void onTimeOut();

 private:
  std::unique_ptr<QPixmap> sheet_;
  int frameWidth_ = 1;
  int interval_ = 100;
  QTimer* timer_ = nullptr;
  int frameIndex_ = 0;
  int frameCount_ = 0;
};
