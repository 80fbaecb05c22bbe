/*
 * Drives the page-state widgets directly, with no browser or main window, and reads the results
 * from their child widgets and signals. The waiting frame is taken through an error code and back
 * to zero, and its animation is examined frame by frame at chosen pixels. The crash and
 * network-error pages share one templated check, since both offer the same label, button and
 * reload signal.
 */
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <vector>

#include "app/dialogs/classroom_crash_widget.h"
#include "app/dialogs/frame_entering_na_room.h"
#include "app/dialogs/network_error_widget.h"

namespace {

TEST(FrameEnteringNARoom, ErrorCodeShowsThenHidesTheFailureLine) {
  FrameEnteringNARoom frame;
  // isVisible is false for a child of a hidden parent, so without this the checks for visible
  // widgets could not pass.
  frame.show();
  const Ui_FrameEnteringNARoom& ui = frame.form();
  EXPECT_FALSE(ui.btnExitRoom->isVisible());
  EXPECT_FALSE(ui.lblErrorCode->isVisible());
  EXPECT_EQ(ui.loading->text(), QString::fromUtf8("加载中......"));

  frame.setErrorCode(7);
  EXPECT_TRUE(ui.btnExitRoom->isVisible());
  EXPECT_TRUE(ui.lblFailedTip->isVisible());
  EXPECT_TRUE(ui.lblErrorCode->isVisible());
  EXPECT_EQ(ui.lblErrorCode->text(), QString::fromUtf8("错误码: 7"));
  EXPECT_EQ(ui.lblFailedTip->text(), QString::fromUtf8("哎呀......进教室失败, 点击"));
  QSignalSpy exit(&frame, &FrameEnteringNARoom::signal_exitNARoom);
  ui.btnExitRoom->click();
  EXPECT_EQ(exit.count(), 1);

  // Zero means no error: it hides the line and also clears both texts, so an old code cannot
  // reappear.
  frame.setErrorCode(0);
  EXPECT_FALSE(ui.btnExitRoom->isVisible());
  EXPECT_FALSE(ui.lblFailedTip->isVisible());
  EXPECT_FALSE(ui.lblErrorCode->isVisible());
  EXPECT_TRUE(ui.lblErrorCode->text().isEmpty());
  EXPECT_TRUE(ui.lblFailedTip->text().isEmpty());
}

TEST(FrameEnteringNARoom, TheWaitingAnimationPlaysTwelveFramesOfTheDotRing) {
  FrameEnteringNARoom frame;
  QMovie* movie = frame.form().loadingGif->movie();
  ASSERT_NE(movie, nullptr);
  ASSERT_TRUE(movie->isValid()) << movie->lastErrorString().toStdString();
  EXPECT_EQ(movie->frameCount(), 12);
  // For QMovie, -1 means that the animation repeats without end.
  EXPECT_EQ(movie->loopCount(), -1);
  const QColor back(0x0D, 0x23, 0x4A);
  // At 130 x 130 the ring's top dot sits at (65, 21); the lit dot runs round the ring, so the
  // top dot is brightest in the first frame and dimmer later.
  std::vector<int> top;
  for (int f = 0; f < movie->frameCount(); ++f) {
    ASSERT_TRUE(movie->jumpToFrame(f));
    const QImage image = movie->currentImage();
    ASSERT_EQ(image.size(), QSize(130, 130));
    EXPECT_EQ(image.pixelColor(65, 65).rgb(), back.rgb()) << f;
    top.push_back(qGray(image.pixel(65, 21)));
  }
  // In frame 6, half a turn later, the top dot must be dimmer than at the start but still stand
  // out from the background.
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[6], top[0]);
  EXPECT_GT(top[6], qGray(back.rgb()));
}

// The page type is a template parameter, so findChild needs the template keyword to be parsed as a
// template call.
template <typename Page>
void ExpectReloadOncePerClick(const char* tips) {
  Page page;
  EXPECT_EQ(page.template findChild<QLabel*>(QStringLiteral("label_tips"))->text(),
            QString::fromLatin1(tips));
  QSignalSpy reload(&page, &Page::signal_reloadUrl);
  auto* button = page.template findChild<QPushButton*>(QStringLiteral("btnReload"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("reload"));
  // Two clicks in a row must give two signals: the button stays usable after the first.
  button->click();
  button->click();
  EXPECT_EQ(reload.count(), 2);
}

TEST(PageStateWidgets, ReloadEmitsOncePerClickWithoutAUrl) {
  ExpectReloadOncePerClick<ClassroomCrashWidget>("page crashed");
  ExpectReloadOncePerClick<NetworkErrorWidget>("ERR_OFFLINE");
}

}  // namespace
