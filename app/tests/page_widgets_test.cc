#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/dialogs/classroom_crash_widget.h"
#include "app/dialogs/frame_entering_na_room.h"
#include "app/dialogs/network_error_widget.h"

namespace {

TEST(FrameEnteringNARoom, ErrorCodeShowsThenHidesTheFailureLine) {
  FrameEnteringNARoom frame;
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

  frame.setErrorCode(0);
  EXPECT_FALSE(ui.btnExitRoom->isVisible());
  EXPECT_FALSE(ui.lblFailedTip->isVisible());
  EXPECT_FALSE(ui.lblErrorCode->isVisible());
  EXPECT_TRUE(ui.lblErrorCode->text().isEmpty());
  EXPECT_TRUE(ui.lblFailedTip->text().isEmpty());
}

template <typename Page>
void ExpectReloadOncePerClick(const char* tips) {
  Page page;
  EXPECT_EQ(page.template findChild<QLabel*>(QStringLiteral("label_tips"))->text(),
            QString::fromLatin1(tips));
  QSignalSpy reload(&page, &Page::signal_reloadUrl);
  auto* button = page.template findChild<QPushButton*>(QStringLiteral("btnReload"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("reload"));
  button->click();
  button->click();
  EXPECT_EQ(reload.count(), 2);
}

TEST(PageStateWidgets, ReloadEmitsOncePerClickWithoutAUrl) {
  ExpectReloadOncePerClick<ClassroomCrashWidget>("page crashed");
  ExpectReloadOncePerClick<NetworkErrorWidget>("ERR_OFFLINE");
}

}  // namespace
