// The main program's dialogs on Qt's offscreen platform over the real main window (with a
// stand-in browser view): the dialog mask, the dialog base's following of the main window,
// the confirmation and message dialogs and the update dialogs. Reports and PageCore's
// update commands go to a recording stand-in.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>
#include <memory>

#include "app/dialogs/alpha_layout_mask_widget.h"
#include "app/dialogs/dialog_ensure_clear_cache.h"
#include "app/dialogs/dialog_ensure_exist.h"
#include "app/dialogs/dialog_message_box.h"
#include "app/dialogs/dialog_theme_message_box.h"
#include "app/dialogs/dialog_timing.h"
#include "app/dialogs/dialog_update.h"
#include "app/dialogs/dialog_update_canceled.h"
#include "app/dialogs/dialog_updated.h"
#include "app/dialogs/dialog_updating.h"
#include "app/dialogs/group_push_button.h"
#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "app/tests/app_test_env.h"
#include "app/tests/fake_pc_web_view.h"
#include "app/tests/update_exports_standin.h"
#include "app/window_handler.h"

namespace {

// The condition is never true, so events run for the whole time. It goes before checks that
// something did not happen, which would pass too early without it.
void Pump(int ms = 30) {
  apptest::PumpUntil([] { return false; }, ms);
}

// Returns false after 5 s, so callers assert on the result.
bool WaitFor(const std::function<bool()>& done) {
  return apptest::PumpUntil(done, 5000);
}

// Gives each test its own main window. Dialogs are locals of the test body, so they are destroyed
// before TearDown frees the window they were given.
class WithMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both recorders are cleared before the window is built, so that whatever its construction
    // records belongs to this test.
    fakeview::Reset();
    standin::Clear();
    window = std::make_unique<MainWindow>();
    window->setGeometry(40, 40, 700, 500);
    window->show();
    Pump();
  }
  void TearDown() override {
    window.reset();
    // Runs what the window's end left in the queue, so that it does not reach into the next test.
    Pump();
  }

  AlphaLayoutMaskWidget* mask() const { return window->dialogMaskWidget(); }
  QMargins rootMargins() const { return window->form().rootLayout->contentsMargins(); }
  // Where a dialog centred on the main window belongs. A dialog of 300 by 200 over the window at
  // (40, 40) sized 700 by 500 goes to (40 + 200, 40 + 150), that is (240, 190).
  QPoint mainCentreFor(QWidget* dialog) const {
    const QRect area = window->geometry();
    return QPoint(area.left() + (area.width() - dialog->width()) / 2,
                  area.top() + (area.height() - dialog->height()) / 2);
  }

  std::unique_ptr<MainWindow> window;
};

using DialogMask = WithMainWindow;

// The mask is shared and counts its holders: it goes when the last dialog is destroyed, and the
// window then stops following for it.
TEST_F(DialogMask, StaysWhileAnyDialogHoldsItAndCoversThePageArea) {
  auto first = std::make_unique<DialogMessageBox>(window.get());
  auto second = std::make_unique<DialogMessageBox>(window.get());
  first->show();
  second->show();
  EXPECT_FALSE(mask()->isVisible());  // queued: applied in a later pass
  ASSERT_TRUE(WaitFor([&] { return mask()->isVisible(); }));
  EXPECT_EQ(window->maskedDialogCount(), 2);
  EXPECT_DOUBLE_EQ(mask()->opacity(), 0.5);
  EXPECT_EQ(mask()->backgroundColor(), QColor(25, 25, 25, 255));
  QStackedWidget* area = window->form().subViewStackedWidget;
  // The mask is a window of its own, so the page area is mapped to global coordinates. It covers
  // that area, not the whole main window.
  EXPECT_EQ(mask()->geometry(), QRect(area->mapToGlobal(QPoint(0, 0)), area->size()));

  first.reset();
  // Gives a wrongly queued hide the time to show itself before the check.
  Pump();
  EXPECT_TRUE(mask()->isVisible());
  EXPECT_EQ(window->maskedDialogCount(), 1);
  second.reset();
  ASSERT_TRUE(WaitFor([&] { return !mask()->isVisible(); }));
  EXPECT_EQ(window->maskedDialogCount(), 0);
  EXPECT_FALSE(window->isDialogMaskFollowing());
}

// A dialog's hold lasts from its first show until it is destroyed. Showing it again adds no second
// hold, and hiding it does not release the first.
TEST_F(DialogMask, ADialogShownTwiceIsHeldOnceAndHidingKeepsTheMask) {
  auto dialog = std::make_unique<DialogMessageBox>(window.get());
  dialog->show();
  dialog->hide();
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return mask()->isVisible(); }));
  EXPECT_EQ(window->maskedDialogCount(), 1);
  dialog->hide();
  Pump();
  EXPECT_TRUE(mask()->isVisible());
  // Releasing a dialog that never asked changes nothing.
  QWidget stranger;
  MainWindow::setDialogMask(&stranger, false);
  MainWindow::setDialogMask(nullptr, true);
  Pump();
  EXPECT_TRUE(mask()->isVisible());
  EXPECT_EQ(window->maskedDialogCount(), 1);
  dialog.reset();
  ASSERT_TRUE(WaitFor([&] { return !mask()->isVisible(); }));
}

TEST_F(DialogMask, FollowsMovesAndStatesOnlyWhileShown) {
  auto dialog = std::make_unique<DialogMessageBox>(window.get());
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return mask()->isVisible(); }));
  QStackedWidget* area = window->form().subViewStackedWidget;
  window->move(90, 70);
  // The target is worked out anew at each try, since the page area moves with the window.
  ASSERT_TRUE(WaitFor([&] { return mask()->pos() == area->mapToGlobal(QPoint(0, 0)); }));

  window->showMaximized();
  // While following, the window also drops its 1 px border margins when maximised and takes them
  // back when restored.
  ASSERT_TRUE(WaitFor([&] { return window->isMaximized() && rootMargins() == QMargins(); }));
  ASSERT_TRUE(WaitFor(
      [&] { return mask()->geometry() == QRect(area->mapToGlobal(QPoint(0, 0)), area->size()); }));
  window->showNormal();
  ASSERT_TRUE(WaitFor([&] { return rootMargins() == QMargins(1, 1, 1, 1); }));

  window->showMinimized();
  // Minimising hides the mask but keeps the dialog's hold, so restoring brings it back without a
  // new request.
  ASSERT_TRUE(WaitFor([&] { return !mask()->isVisible(); }));
  window->showNormal();
  ASSERT_TRUE(WaitFor([&] { return mask()->isVisible(); }));

  dialog.reset();
  ASSERT_TRUE(WaitFor([&] { return !window->isDialogMaskFollowing(); }));
  window->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return window->isMaximized(); }));
  Pump();
  // The margins change as part of the following, so with no dialog left they stay at 1 even though
  // the window is maximised.
  EXPECT_EQ(rootMargins(), QMargins(1, 1, 1, 1));
}

using DialogBase = WithMainWindow;

// Covers a dialog opened with showDialog(): it keeps itself centred on the main window through
// moves and resizes, hides while that window is minimised and comes back centred.
TEST_F(DialogBase, FollowsTheMainWindowsMoveResizeMinimiseAndClose) {
  DialogMessageBox dialog(window.get());
  EXPECT_EQ(dialog.followedWindow(), window.get());
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
  dialog.showDialog();
  ASSERT_TRUE(dialog.isDialogShown());
  window->move(120, 90);
  ASSERT_TRUE(WaitFor([&] { return dialog.pos() == mainCentreFor(&dialog); }));
  window->resize(760, 560);
  ASSERT_TRUE(WaitFor([&] { return dialog.pos() == mainCentreFor(&dialog); }));

  window->showMinimized();
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  window->showNormal();
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  EXPECT_EQ(dialog.pos(), mainCentreFor(&dialog));

  // The main window's close closes the dialog (a program close: it is not refused).
  QCloseEvent close;
  // Sent directly, so the dialog has closed by the time this returns and no pump is needed. An
  // event made this way is not spontaneous, which is what sets it apart from the window manager's
  // close.
  QCoreApplication::sendEvent(window.get(), &close);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.isDialogShown());
}

// Unlike showDialog(), a modal run is centred on the free area of the screen and not on the main
// window.
TEST_F(DialogBase, ModalRunStartsCentredOnTheParentsScreen) {
  DialogEnsureClearCache dialog(window.get());
  QPoint seen;
  // The timer fires inside the loop that exec() starts, so the position is read while the dialog
  // runs. The unusual code 7 shows that exec() returned because of done().
  QTimer::singleShot(0, &dialog, [&] {
    seen = dialog.pos();
    dialog.done(7);
  });
  EXPECT_EQ(dialog.exec(), 7);
  const QRect available = window->screen()->availableGeometry();
  EXPECT_EQ(seen, available.center() - dialog.rect().center());
}

TEST_F(DialogBase, RefusesTheWindowManagersCloseButNotTheProgramsOwn) {
  DialogMessageBox dialog(window.get());
  dialog.showDialog();
  // The native window exists only after the dialog has been shown, and the next step needs it.
  ASSERT_TRUE(WaitFor([&] { return dialog.windowHandle() && dialog.isVisible(); }));
  dialog.windowHandle()->close();  // a spontaneous close, as from Alt+F4
  // Lets a close that was wrongly accepted take effect before the checks.
  Pump();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.isDialogShown());
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.isDialogShown());
}

// Uses no fixture, so there is no main window. A dialog must then accept having nothing to follow
// and still show itself.
TEST(DialogBaseAlone, WithoutAMainWindowFollowsNothing) {
  ASSERT_EQ(MainWindow::instance(), nullptr);
  DialogUpdated dialog;
  EXPECT_EQ(dialog.followedWindow(), nullptr);
  DialogMessageBox box;
  box.showDialog();
  Pump();
  EXPECT_TRUE(box.isVisible());
}

using MessageDialogs = WithMainWindow;

TEST_F(MessageDialogs, EnsureExitCaptionCloseRejectsAndReports) {
  DialogEnsureExist dialog(window.get());
  ASSERT_NE(dialog.windowHandler()->closeButton(), nullptr);
  EXPECT_EQ(dialog.windowTitle(), "EnsureExit");
  EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "确定要退出应用？");
  // Queued before exec() because exec() blocks; the click then arrives from inside its loop.
  QTimer::singleShot(0, &dialog, [&] { dialog.windowHandler()->closeButton()->click(); });
  EXPECT_EQ(dialog.exec(), 0);
  EXPECT_TRUE(standin::Reported("app_click", "DialogEnsureExit-close"));

  // The quit button gives 1 where the caption's close gives 0, so callers can tell the two apart
  // by the result.
  DialogEnsureExist quit(window.get());
  QTimer::singleShot(0, &quit, [&] { quit.findChild<QPushButton*>("btn_quit")->click(); });
  EXPECT_EQ(quit.exec(), 1);
  EXPECT_TRUE(standin::Reported("app_click", "DialogEnsureExit-quit"));
}

// The result is 0 as in the exit dialog, but here the close leaves no "app_click" report.
TEST_F(MessageDialogs, EnsureClearCacheCaptionCloseGivesZeroWithoutReport) {
  DialogEnsureClearCache dialog(window.get());
  EXPECT_EQ(dialog.windowTitle(), "EnsureClearCache");
  QTimer::singleShot(0, &dialog, [&] { dialog.windowHandler()->closeButton()->click(); });
  EXPECT_EQ(dialog.exec(), 0);
  EXPECT_EQ(standin::ReportCount("app_click"), 0u);
}

TEST_F(MessageDialogs, ThemeMessageBoxCountsDownFromConstruction) {
  DialogThemeMessageBox box(window.get());
  box.setTips("saved");
  EXPECT_EQ(box.findChild<QLabel*>("tips")->text(), "saved");
  EXPECT_EQ(box.windowHandler()->closeButton(), nullptr);
  int finished = 0;
  int clicked = 0;
  QObject::connect(&box, &DialogThemeMessageBox::signal_countdownFinish, [&] { ++finished; });
  QObject::connect(&box, &DialogThemeMessageBox::signal_clickedBtn, [&] { ++clicked; });
  box.show();
  // The ticks are called by hand to avoid waiting whole seconds. The slot is found by its name at
  // run time, so renaming it would fail here and not in the compiler. The count starts at 5: two
  // ticks leave 3, three more reach 0.
  for (int tick = 0; tick < 2; ++tick)
    QMetaObject::invokeMethod(&box, "onTimeout");
  EXPECT_EQ(box.countText()->text(), "3");
  for (int tick = 0; tick < 3; ++tick)
    QMetaObject::invokeMethod(&box, "onTimeout");
  // Reaching 0 finishes once and hides the box, and it does not count as a click.
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(clicked, 0);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.countText()->text(), "0");
}

TEST_F(MessageDialogs, ThemeMessageBoxClickThenCountdownEmitsBoth) {
  // The tick length is read when the box is built, so the short value is needed just around the
  // constructor and is put back at once for other boxes.
  dialogtiming::countdownTickMs() = 20;
  DialogThemeMessageBox box(window.get());
  dialogtiming::countdownTickMs() = 1000;
  int finished = 0;
  int clicked = 0;
  QObject::connect(&box, &DialogThemeMessageBox::signal_countdownFinish, [&] { ++finished; });
  QObject::connect(&box, &DialogThemeMessageBox::signal_clickedBtn, [&] { ++clicked; });
  box.show();
  box.findChild<QPushButton*>("btn")->click();
  EXPECT_EQ(clicked, 1);
  EXPECT_FALSE(box.isVisible());
  // The click hides the box but does not stop the countdown, so a receiver of both signals hears
  // from each: first the click, then the finish after five ticks of 20 ms.
  ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
  EXPECT_EQ(clicked, 1);
}

TEST_F(MessageDialogs, UpdateCanceledToastSitsNearTheTopRightCorner) {
  DialogUpdateCanceled toast(window.get());
  const QRect area = window->geometry();
  // QRect's right edge is left + width - 1, so for the fixture's window it is 40 + 700 - 1 = 739.
  // The toast, 355 wide and 20 from that edge, starts at x = 364 and y = 90.
  EXPECT_EQ(toast.pos(), QPoint(area.topRight().x() - 20 - 355, area.top() + 50));
  EXPECT_EQ(toast.windowTitle(), "UpdateCanceled");
  EXPECT_TRUE(toast.testAttribute(Qt::WA_ShowWithoutActivating));
  // The time is read in showNotice(), so the short value has to be set before that call and can be
  // put back right after it.
  dialogtiming::toastMs() = 30;
  toast.showNotice();
  dialogtiming::toastMs() = 5000;
  EXPECT_TRUE(toast.isVisible());
  ASSERT_TRUE(WaitFor([&] { return !toast.isVisible(); }));
  // The toast asks for no mask.
  EXPECT_EQ(window->maskedDialogCount(), 0);
}

using UpdateDialogs = WithMainWindow;

// The download fills the first 90 percent of the bar and the installation the rest. Half of 102400
// bytes gives 45, and install step 4 gives 90 + 4 = 94. Each part is held to its own range: too
// many bytes stop at 90, a negative count at 0 and step 30 at 100.
TEST_F(UpdateDialogs, DownloadAndInstallProgressFillTheBar) {
  DialogUpdating dialog(window.get());
  auto* bar = dialog.findChild<QProgressBar*>("progressBar");
  auto* line = dialog.findChild<QLabel*>("label_progress");
  ASSERT_TRUE(bar && line);
  struct Case {
    bool install;
    // Holds the speed in download rows and the step in install rows.
    int64_t total, transferred, speedOrStep;
    int bar;
    const char* line;
  } cases[] = {
      {false, 102400, 51200, 100, 45, "Downloading 45%"},
      {false, 1000, 500, 100, 45, "Downloading 45%"},        // total below 1 KiB: unchanged
      {false, 102400, 51200, -2048, 45, "Downloading 45%"},  // negative speed: unchanged
      {false, 102400, 204800, 100, 90, "Downloading 90%"},   // more than the total
      {false, 102400, -4096, 100, 0, "Downloading 0%"},
      {true, 0, 0, 4, 94, "Downloading 94%"},
      {true, 0, 0, 30, 100, "Downloading 100%"},
  };
  // The rows share one dialog and run in order, because an update that is ignored leaves the value
  // of the row before it.
  for (const Case& c : cases) {
    if (c.install)
      dialog.showInstallProgress(c.speedOrStep);
    else
      dialog.showDownloadProgress(c.total, c.transferred, c.speedOrStep);
    EXPECT_EQ(bar->value(), c.bar) << c.total << " " << c.transferred;
    EXPECT_EQ(line->text(), c.line);
  }
}

TEST_F(UpdateDialogs, ErrorStateOffersTryAgain) {
  DialogUpdating dialog(window.get());
  dialog.show();
  auto* again = dialog.findChild<QPushButton*>("btnTryAgain");
  EXPECT_FALSE(again->isVisibleTo(&dialog));
  dialog.showFailure();
  EXPECT_TRUE(again->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.findChild<QProgressBar*>("progressBar")->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.findChild<QLabel*>("label_progress")->text(),
            "Oops,something went wrong.Please try again later");
  int tries = 0;
  QObject::connect(&dialog, &DialogUpdating::tryAgain, [&] { ++tries; });
  // The click itself puts the dialog back to its starting state and emits the signal once, so the
  // user sees 0% before any new progress arrives.
  again->click();
  EXPECT_EQ(tries, 1);
  EXPECT_FALSE(again->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.findChild<QLabel*>("label_progress")->text(), "Downloading 0%");
}

TEST_F(UpdateDialogs, UpdatingCaptionCloseReportsAndRejectsAndForceHidesIt) {
  DialogUpdating dialog(window.get());
  dialog.showDialog();
  int rejected = 0;
  QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
  CGroupPushButton* close = dialog.windowHandler()->closeButton();
  ASSERT_NE(close, nullptr);
  // A forced update may not be cancelled, so the caption's close goes away; clearing the flag
  // brings it back.
  dialog.setForce(true);
  EXPECT_FALSE(close->isVisibleTo(&dialog));
  dialog.setForce(false);
  EXPECT_TRUE(close->isVisibleTo(&dialog));
  close->click();
  EXPECT_EQ(rejected, 1);
  EXPECT_TRUE(standin::Reported("ui_upgrade_download_cancel", "user click x"));
}

// The same dialog is filled twice, so filling an offer must bring back the two buttons that the
// forced form hid.
TEST_F(UpdateDialogs, OfferAndForcedForms) {
  DialogUpdate dialog(window.get());
  dialog.show();
  auto* later = dialog.findChild<QPushButton*>("btnLater");
  CGroupPushButton* close = dialog.windowHandler()->closeButton();
  dialog.fillForced("3.4.0", "notes");
  EXPECT_FALSE(later->isVisibleTo(&dialog));
  EXPECT_FALSE(close->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.findChild<QLabel*>("label_v_tips")->text(),
            "Tutorly V 3.4.0 is ready to be downloaded. Update now?");
  EXPECT_EQ(dialog.findChild<QTextEdit*>("textEdit")->toPlainText(), "notes");
  dialog.fillOffer("3.4.1", "more");
  EXPECT_TRUE(later->isVisibleTo(&dialog));
  EXPECT_TRUE(close->isVisibleTo(&dialog));
  int rejected = 0;
  QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
  // Putting the update off rejects the dialog and reports the cancel.
  later->click();
  EXPECT_EQ(rejected, 1);
  EXPECT_TRUE(standin::Reported("ui_upgrade_cancel", "user click cancel"));
}

// The first line holds up to 24 characters and also ends at a carriage return. What is left over
// goes in front of the second line's text: 30 characters split into 24 and 6. The return itself
// moves along, so "abcde\rfgh" with "tail" gives "abcde" and "\rfghtail".
TEST(MessageBoxSplit, FirstLineFlowsIntoTheSecond) {
  struct Case {
    QString first, second, wantFirst, wantSecond;
  } cases[] = {
      {QString(30, 'a') + "", "", QString(24, 'a'), QString(6, 'a')},
      {"abcde\rfgh", "tail", "abcde", "\rfghtail"},
      {QString(24, 'b'), "", QString(24, 'b'), ""},
      {"\rstarts", "", "\rstarts", ""},  // a return at position 0 is no split
      {"short", "two", "short", "two"},
  };
  for (const Case& c : cases) {
    // splitMessage() changes both strings in place, so it works on copies and the row stays whole
    // for the failure text.
    QString first = c.first, second = c.second;
    DialogMessageBox::splitMessage(&first, &second);
    EXPECT_EQ(first, c.wantFirst) << c.first.toStdString();
    EXPECT_EQ(second, c.wantSecond) << c.first.toStdString();
  }
}

TEST_F(UpdateDialogs, MessageBoxLinesButtonsAndHead) {
  DialogMessageBox box(window.get());
  box.setMessage(QString(30, 'x'), QString());
  auto* first = box.findChild<QLabel*>("label_first");
  auto* second = box.findChild<QLabel*>("label_second");
  EXPECT_EQ(first->text(), QString(24, 'x'));
  EXPECT_EQ(second->text(), QString(6, 'x'));
  // The margins depend on the number of lines: split text is set in from the left, while a single
  // line is pushed down by 15 px.
  EXPECT_TRUE(first->styleSheet().contains("margin-left:64px"));
  box.setMessage("one line", QString());
  EXPECT_TRUE(first->styleSheet().contains("margin-top:15px"));

  box.show();
  // An empty text hides its button, which leaves a box with one choice.
  box.setButtons(QString(), "OK");
  EXPECT_FALSE(box.findChild<QPushButton*>("btnLeft")->isVisibleTo(&box));
  EXPECT_TRUE(box.findChild<QPushButton*>("btnRight")->isVisibleTo(&box));
  // The second title and the icon likewise disappear when their texts are empty.
  box.setHead("Title", QString(), QString());
  EXPECT_EQ(box.windowTitle(), "Title");
  EXPECT_FALSE(box.findChild<QLabel*>("secondTitle")->isVisibleTo(&box));
  EXPECT_FALSE(box.findChild<QLabel*>("icon")->isVisibleTo(&box));
  int right = 0;
  QObject::connect(&box, &DialogMessageBox::signal_clickedBtnRight, [&] { ++right; });
  box.findChild<QPushButton*>("btnRight")->click();
  EXPECT_EQ(right, 1);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(UpdateDialogs, UpdatedToastClosesAtItsTime) {
  DialogUpdated toast(window.get());
  EXPECT_EQ(toast.windowTitle(), "UpdatedWindow");
  const QRect area = window->geometry();
  // Placed by the same rule as the cancel toast but 283 wide, so with the right edge at 739 it
  // starts at x = 436.
  EXPECT_EQ(toast.pos(), QPoint(area.topRight().x() - 20 - 283, area.top() + 50));
  dialogtiming::toastMs() = 40;
  toast.showNotice();
  dialogtiming::toastMs() = 5000;
  EXPECT_TRUE(toast.isVisible());
  ASSERT_TRUE(WaitFor([&] { return !toast.isVisible(); }));
}

// Qt gives a null pixmap for a resource path that does not exist, without failing, so a wrong name
// would otherwise just leave a blank spot in a dialog.
TEST(DialogImages, EveryImageTheDialogsNameIsThere) {
  for (const char* path :
       {":/imgs/exit", ":/imgs/tip_1", ":/imgs/tip_2", ":/imgs-2/tip_3", ":/imgs/btn_update_n",
        ":/imgs/btn_update_s", ":/imgs/btn_update_later_n", ":/imgs-2/btn_update_later_s",
        ":/imgs/bk_update_cancel", ":/imgs/bk_update_ed", ":/imgs/update_bg", ":/imgs/update_logo",
        ":/new/icon/image/help/button_help.png", ":/new/icon/image/help/button_help_s.png",
        ":/new/icon/image/messagebox/ico_question.png", ":/new/icon/image/dlg_btn_cancel.png",
        ":/new/icon/image/dlg_btn_cancel_s.png", ":/new/icon/image/dlg_btn_confirm.png",
        ":/new/icon/image/dlg_btn_confirm_s.png"}) {
    EXPECT_FALSE(QPixmap(path).isNull()) << path;
  }
  EXPECT_EQ(QPixmap(":/imgs/bk_update_cancel").size(), QSize(355, 47));
  // The image under imgs-2 has the same name and twice the size: 355 by 47 becomes 710 by 94.
  EXPECT_EQ(QPixmap(":/imgs-2/bk_update_cancel").size(), QSize(710, 94));
}

}  // namespace
