#include "app/apng_label_util.h"

#include <QPainter>
#include <QTimer>

ApngLabelUtil::ApngLabelUtil(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  connect(timer_, SIGNAL(timeout()), this, SLOT(onTimeOut()));
}

ApngLabelUtil::~ApngLabelUtil() {
  // The timer is a child of the label and goes with it.
  timer_->stop();
}

void ApngLabelUtil::setImage(const QString& path) {
  sheet_ = std::make_unique<QPixmap>(path);
}

bool ApngLabelUtil::setFrames(int count, int interval) {
  if (count <= 0 || interval <= 0 || !sheet_)
    return false;
  frameCount_ = count;
  frameWidth_ = sheet_->width() / count;
  interval_ = interval;
  return true;
}

void ApngLabelUtil::start() {
  if (!sheet_)
    return;
  if (timer_->isActive())
    timer_->stop();
  timer_->start(interval_);
  frameIndex_ = 0;
}

void ApngLabelUtil::stop() {
  if (timer_->isActive())
    timer_->stop();
}

bool ApngLabelUtil::isRunning() const {
  return timer_->isActive();
}

void ApngLabelUtil::onTimeOut() {
  // Started before any frame count was set: there is no next frame to go to.
  if (frameCount_ <= 0)
    return;
  frameIndex_ = (frameIndex_ + 1) % frameCount_;
  update();
}

void ApngLabelUtil::paintEvent(QPaintEvent*) {
  if (!sheet_)
    return;
  QPainter painter(this);
  const QRect source(frameWidth_ * frameIndex_, 0, frameWidth_, sheet_->height());
  painter.drawPixmap(rect(), *sheet_, source);
}
