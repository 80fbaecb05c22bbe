/*
 * Checks how the label cuts a strip into frames and steps through them, then how StartView sets
 * one up. The label tests load a generated PNG and call the timer slot by hand, so no result
 * depends on real time. The StartView test uses the bundled loading strip instead.
 */
#include "app/apng_label_util.h"

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/start_view.h"

namespace {

QString StripOfWidth(QTemporaryDir& dir, int width) {
  QImage image(width, 20, QImage::Format_ARGB32);
  image.fill(Qt::white);
  const QString path = dir.filePath(QStringLiteral("strip_%1.png").arg(width));
  image.save(path);
  return path;
}

// Invoked by name, and directly as the label lives in the calling thread, so frameIndex() is
// already updated on return.
void Tick(ApngLabelUtil* label) {
  QMetaObject::invokeMethod(label, "onTimeOut");
}

// The frame width is a whole division: 810 / 16 gives 50 and the 10 spare pixels are dropped.
// After a refused call a fresh label reads width 1, count 0 and interval 100.
TEST(ApngLabelUtil, SetFramesRows) {
  QTemporaryDir dir;
  const struct {
    const char* name;
    int stripWidth;  // 0: no image set
    int count;
    int interval;
    bool ok;
    int frameWidth;
    int frameCount;
  } cases[] = {
      {"800 wide, 16 frames", 800, 16, 50, true, 50, 16},
      {"810 wide keeps 50", 810, 16, 50, true, 50, 16},
      {"no frames", 800, 0, 50, false, 1, 0},
      {"no interval", 800, 16, 0, false, 1, 0},
      {"negative count", 800, -2, 50, false, 1, 0},
      {"before any image", 0, 16, 50, false, 1, 0},
  };
  for (const auto& c : cases) {
    ApngLabelUtil label;
    if (c.stripWidth)
      label.setImage(StripOfWidth(dir, c.stripWidth));
    EXPECT_EQ(label.setFrames(c.count, c.interval), c.ok) << c.name;
    EXPECT_EQ(label.frameWidth(), c.frameWidth) << c.name;
    EXPECT_EQ(label.frameCount(), c.frameCount) << c.name;
    EXPECT_EQ(label.interval(), c.ok ? c.interval : 100) << c.name;
  }
}

TEST(ApngLabelUtil, SixteenTicksComeBackToTheFirstFrame) {
  QTemporaryDir dir;
  ApngLabelUtil label;
  label.setImage(StripOfWidth(dir, 800));
  ASSERT_TRUE(label.setFrames(16, 50));
  label.start();
  EXPECT_TRUE(label.isRunning());
  for (int i = 1; i <= 16; ++i) {
    Tick(&label);
    EXPECT_EQ(label.frameIndex(), i % 16);
  }
  // Two more ticks move off frame 0, where the sixteenth had wrapped to; otherwise the restart
  // below would prove nothing.
  Tick(&label);
  Tick(&label);
  ASSERT_EQ(label.frameIndex(), 2);
  label.start();  // restarts at the first frame
  EXPECT_EQ(label.frameIndex(), 0);
  label.stop();
  EXPECT_FALSE(label.isRunning());
}

TEST(ApngLabelUtil, TickWithoutFramesIsSkipped) {
  QTemporaryDir dir;
  ApngLabelUtil label;
  label.start();  // no strip: nothing starts
  EXPECT_FALSE(label.isRunning());
  label.setImage(StripOfWidth(dir, 800));
  // A strip alone is enough to start; with the frame count still 0, the tick and the painting must
  // both cope.
  label.start();
  EXPECT_TRUE(label.isRunning());
  Tick(&label);
  EXPECT_EQ(label.frameIndex(), 0);
  label.resize(50, 20);
  EXPECT_FALSE(label.grab().isNull());
}

TEST(StartView, PlaysTheLoadingStripOverItsColour) {
  StartView view;
  EXPECT_EQ(view.objectName(), QStringLiteral("StartView"));
  EXPECT_EQ(view.size(), QSize(750, 579));
  ApngLabelUtil* label = view.findChild<ApngLabelUtil*>(QStringLiteral("label"));
  ASSERT_EQ(label, view.label());
  EXPECT_EQ(label->minimumSize(), QSize(250, 200));
  EXPECT_EQ(label->maximumSize(), QSize(250, 200));
  EXPECT_EQ(label->frameCount(), 16);
  EXPECT_EQ(label->interval(), 50);
  // Derived from the resource itself, so a strip of another width still passes.
  EXPECT_EQ(label->frameWidth(), QPixmap(QStringLiteral(":/imgs-2/loading")).width() / 16);
  EXPECT_TRUE(label->isRunning());
  const QImage image = view.grab().toImage();
  // The label covers roughly x 250 to 500 and y 189 to 389, so this point shows only the view's
  // own fill.
  EXPECT_EQ(image.pixelColor(20, 20), QColor(QStringLiteral("#0D234A")));
}

}  // namespace
