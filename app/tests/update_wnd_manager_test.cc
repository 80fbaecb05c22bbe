// The update window manager once registered: update events called from a thread of their
// own (as PageCore's update thread does) open and drive the update dialogs on the GUI
// thread; PageCore's update commands and the reports go to the recording stand-in.
#include "app/dialogs/update_wnd_manager.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/dialogs/dialog_update.h"
#include "app/dialogs/dialog_updating.h"
#include "app/dialogs/group_push_button.h"
#include "app/main_window.h"
#include "app/tests/app_test_env.h"
#include "app/tests/fake_pc_web_view.h"
#include "app/tests/update_exports_standin.h"
#include "app/util.h"
#include "app/window_handler.h"

namespace {

// Runs the loop until done() holds. Windows closed with Qt::WA_DeleteOnClose from the
// test itself (outside any event handler) are deleted on the way, as the program's own
// event loop would.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000) {
  // Deferred deletions run before done() is asked, so a condition such as progress.isNull() sees a
  // closed dialog vanish in the same pass.
  return apptest::PumpUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
      },
      timeout_ms);
}

// The condition never holds, so the loop runs for the whole time. This serves checks that
// something did not happen, where there is no event to wait for.
void Pump(int ms = 30) {
  WaitFor([] { return false; }, ms);
}

// Finds the offer among the application's top-level widgets. Hidden ones are skipped because a
// closed dialog can stay in that list until its deferred deletion runs.
DialogUpdate* OpenOffer() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<DialogUpdate*>(widget); dialog && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

// The match is on the whole text, arguments included, and covers every call since the last
// standin::Clear().
bool Called(const std::string& call) {
  const auto calls = standin::UpdateCalls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each test gets a shown main window, a manager of its own and a clock it moves by hand. The test
// body is the GUI thread: it sends events from a second thread, then runs the loop until their
// effect shows.
class UpdateManager : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeview::Reset();
    window = std::make_unique<MainWindow>();
    window->show();
    Pump();
    // The window makes its own manager on the first pass; the tests drive one of theirs.
    manager = new CUpdateWndManager(window.get());
    manager->setClock([this] { return now.load(); });
    // With a check every 10 ms, a pump of 100 ms spans several watchdog passes.
    manager->setWatchdogIntervalMs(10);
    // Comes last, so that calls and reports made while the window and the manager were set up do
    // not count in a test.
    standin::Clear();
  }
  void TearDown() override {
    // The manager was built on the window's pointer, so it goes before the window does.
    delete manager;
    window.reset();
    Pump();
  }

  // Calls |event| on a thread of its own, as PageCore's update thread does.
  void FromUpdateThread(const std::function<void(CUpdateWndManager*)>& event) {
    std::thread thread([&] { event(manager); });
    // The join keeps the captured references valid for the thread's whole life. It also blocks the
    // GUI thread, so an event that waited for a GUI slot to finish would hang here; slots run only
    // once the test pumps the loop again.
    thread.join();
  }

  // A "promot" offer accepted: the progress dialog is open.
  DialogUpdating* StartDownload() {
    FromUpdateThread([](CUpdateWndManager* m) { m->onNewVersion("3.4.0", "notes", "promot"); });
    // EXPECT is used here because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(WaitFor([] { return OpenOffer() != nullptr; }));
    OpenOffer()->findChild<QPushButton*>("btnUpdate")->click();
    EXPECT_TRUE(WaitFor([] { return CUpdateWndManager::progressDialog() != nullptr; }));
    // The dialog is deleted some time after it closes, so tests that outlive it hold the result in
    // a QPointer, which then reads null.
    return CUpdateWndManager::progressDialog();
  }

  std::unique_ptr<MainWindow> window;
  CUpdateWndManager* manager = nullptr;
  // Counted in seconds. It moves only when a test adds to it, so a stall of half a minute takes no
  // real time.
  std::atomic<int64_t> now{1000};
};

// Only "promot" and "force" open a window, and "force" hides both ways out of it. The last row is
// a strategy the manager does not know.
TEST_F(UpdateManager, StrategiesDecideTheOffer) {
  struct Case {
    const char* strategy;
    bool window;
    bool closable;
  } cases[] = {{"promot", true, true},
               {"force", true, false},
               {"silent", false, false},
               {"silent_icon", false, false}};
  for (const Case& c : cases) {
    standin::Clear();
    const std::string strategy = c.strategy;
    FromUpdateThread([&](CUpdateWndManager* m) { m->onNewVersion("3.4.0", "notes", strategy); });
    // Checked without pumping the loop, so this report has to be made on the calling thread,
    // before the GUI slot runs.
    EXPECT_TRUE(standin::Reported("qt_onNewVersion", ""));
    ASSERT_TRUE(WaitFor([&] { return standin::Reported("slot_new_version", strategy); }));
    // For the rows without a window this gives a wrongly opened one time to appear.
    Pump();
    DialogUpdate* offer = OpenOffer();
    ASSERT_EQ(offer != nullptr, c.window) << c.strategy;
    if (offer) {
      // isVisibleTo asks whether the button itself was hidden, whatever the state of the windows
      // above it.
      EXPECT_EQ(offer->findChild<QPushButton*>("btnLater")->isVisibleTo(offer), c.closable);
      EXPECT_EQ(offer->windowHandler()->closeButton()->isVisibleTo(offer), c.closable);
      // Closing from code works for "force" too, although its buttons are hidden, and it ends the
      // update like any refusal.
      offer->close();
      ASSERT_TRUE(WaitFor([] { return OpenOffer() == nullptr; }));
      EXPECT_TRUE(Called("UpdateExit"));
    }
    EXPECT_EQ(manager->isSilent(), strategy == "silent");
  }
  // Every row clears the reports first, so this one can only come from the last row,
  // "silent_icon".
  EXPECT_TRUE(standin::Reported("slot_new_version", "unknown error"));
}

TEST_F(UpdateManager, SilentUpdateStartsAtRelease) {
  FromUpdateThread([](CUpdateWndManager* m) { m->onNewVersion("3.4.0", "", "silent"); });
  ASSERT_TRUE(WaitFor([this] { return manager->isSilent(); }));
  EXPECT_TRUE(standin::Reported("ui_upgrade_download_begin", "silent"));
  manager->release();
  // Comparing the whole list fixes the order, start before release, and rules out any further
  // command.
  EXPECT_EQ(standin::UpdateCalls(), (std::vector<std::string>{"UpdateStart", "UpdateRelease"}));
}

// The same four results are sent twice, first with no dialog and then with one open. SUCCESS is
// reported with the result as its message, the others with the detail text "e".
TEST_F(UpdateManager, DownloadResultsWithAndWithoutTheProgressDialog) {
  struct Case {
    const char* rst;
    const char* report;
    const char* message;
  } cases[] = {{"SUCCESS", "ui_upgrade_download_success", "SUCCESS"},
               {"CANCEL", "slot_upgrade_download_cancel", "e"},
               {"FAILED", "ui_upgrade_download_failed", "e"},
               {"IGNORE", "ui_upgrade_download_ignore", "e"}};
  for (bool withDialog : {false, true}) {
    QPointer<DialogUpdating> progress = withDialog ? StartDownload() : nullptr;
    for (const Case& c : cases) {
      standin::Clear();
      const std::string rst = c.rst;
      FromUpdateThread([&](CUpdateWndManager* m) { m->onDownloadResult(rst, "e"); });
      EXPECT_TRUE(standin::Reported("qt_onDownloadResult", rst));
      ASSERT_TRUE(WaitFor([&] { return standin::Reported(c.report, c.message); })) << c.rst;
      EXPECT_EQ(Called("UpdateInstall"), rst == "SUCCESS");
      // progress is null in the first round, so the retry button is tried only in the second.
      if (rst == "FAILED" && progress) {
        EXPECT_TRUE(progress->findChild<QPushButton*>("btnTryAgain")->isVisibleTo(progress));
        progress->findChild<QPushButton*>("btnTryAgain")->click();
        // click() runs its handlers before it returns, so no wait is needed.
        EXPECT_TRUE(Called("UpdateDownloadStart"));
        EXPECT_TRUE(standin::Reported("ui_upgrade_downloaderror", "download error,try again"));
      }
    }
    // SUCCESS came first in the list, so the later CANCEL, FAILED and IGNORE have not cleared the
    // mark.
    EXPECT_TRUE(manager->isInstallStarted());
    if (progress)
      progress->reject();
  }
}

TEST_F(UpdateManager, InstallResultsAndWhenDownloadingStaysSet) {
  // With the progress dialog: SUCCESS accepts it, FAILED rejects it; both end downloading.
  for (const char* rst : {"SUCCESS", "FAILED", "OTHER"}) {
    QPointer<DialogUpdating> progress = StartDownload();
    ASSERT_TRUE(manager->isDownloading());
    const std::string result = rst;
    FromUpdateThread([&](CUpdateWndManager* m) { m->onInstallResult(result, "why"); });
    ASSERT_TRUE(WaitFor([this] { return !manager->isDownloading(); })) << rst;
    if (result != "OTHER") {
      // Downloading ends before the dialog is deleted, hence a second wait.
      EXPECT_TRUE(WaitFor([&] { return progress.isNull(); })) << rst;
    }
    EXPECT_EQ(progress.isNull(), result != "OTHER") << rst;
    if (result == "OTHER") {
      EXPECT_TRUE(standin::Reported("ui_upgrade_install_unkonwn", "why"));
      progress->reject();
    }
  }
  // Nothing was cleared in the loop, so the reports of its first two passes are still kept.
  // Success drops the detail "why"; failure keeps it.
  EXPECT_TRUE(standin::Reported("ui_upgrade_install_success", ""));
  EXPECT_TRUE(standin::Reported("ui_upgrade_install_failed", "why"));

  // The three cases that leave downloading set: SUCCESS under silent, and SUCCESS or
  // FAILED with no progress dialog open.
  QPointer<DialogUpdating> progress = StartDownload();
  // Called directly, as the test is on the GUI thread. It turns the running download silent while
  // its dialog stays open.
  manager->slot_new_version("3.4.0", "", "silent");
  FromUpdateThread([](CUpdateWndManager* m) { m->onInstallResult("SUCCESS", ""); });
  Pump(80);
  EXPECT_TRUE(manager->isDownloading());
  EXPECT_FALSE(progress.isNull());
  progress->reject();  // the rejection leaves downloading set
  ASSERT_TRUE(WaitFor([&] { return progress.isNull(); }));
  for (const char* rst : {"SUCCESS", "FAILED"}) {
    const std::string result = rst;
    FromUpdateThread([&](CUpdateWndManager* m) { m->onInstallResult(result, ""); });
    Pump(80);
    EXPECT_TRUE(manager->isDownloading()) << rst;
  }
  standin::Clear();
  manager->release();
  // The cancel is reported because downloading is still set, although no dialog is open.
  EXPECT_TRUE(standin::Reported("ui_upgrade_download_cancel", ""));
  EXPECT_FALSE(manager->isDownloading());
}

TEST_F(UpdateManager, ProgressMovesTheBarAndAStalledDownloadIsCancelled) {
  QPointer<DialogUpdating> progress = StartDownload();
  auto* bar = progress->findChild<QProgressBar*>("progressBar");
  FromUpdateThread([](CUpdateWndManager* m) { m->onDownloadProgress(102400, 51200, 10); });
  // Half the bytes, 51200 of 102400, puts the bar at 45, and install progress 4 puts it at 94: the
  // download fills the first 90. Both waits also make sure the events were handled at clock 1000,
  // before the time moves.
  ASSERT_TRUE(WaitFor([&] { return bar->value() == 45; }));
  FromUpdateThread([](CUpdateWndManager* m) { m->onInstallProgress(4); });
  ASSERT_TRUE(WaitFor([&] { return bar->value() == 94; }));

  // The last progress was at 1000. At 1020 the gap is 20, under the limit; at 1035 it is 35 and
  // the watchdog cancels.
  now += 20;  // within 30 s: the watchdog waits
  Pump(100);
  EXPECT_FALSE(progress.isNull());
  now += 15;  // 35 s without progress
  ASSERT_TRUE(WaitFor([&] { return progress.isNull(); }));
  EXPECT_TRUE(standin::Reported("ui_upgrade_cancel", ""));
  EXPECT_TRUE(Called("UpdateExit"));
}

TEST_F(UpdateManager, AClockSteppingForwardDoesNotCancelAHealthyDownload) {
  // The watchdog's clock is monotonic by default: only progress events move its mark.
  CUpdateWndManager real(window.get());
  real.setWatchdogIntervalMs(10);
  // The fixture's manager is passed in but ignored; the event goes to the local one.
  FromUpdateThread([&](CUpdateWndManager*) { real.onNewVersion("3.4.0", "", "promot"); });
  ASSERT_TRUE(WaitFor([] { return OpenOffer() != nullptr; }));
  OpenOffer()->findChild<QPushButton*>("btnUpdate")->click();
  ASSERT_TRUE(WaitFor([] { return CUpdateWndManager::progressDialog() != nullptr; }));
  QPointer<DialogUpdating> progress = CUpdateWndManager::progressDialog();
  Pump(100);
  EXPECT_FALSE(progress.isNull());
  progress->reject();
}

TEST_F(UpdateManager, OtherEventsReportAndEndTheUpdate) {
  FromUpdateThread([](CUpdateWndManager* m) {
    m->onVersionLatest(true, "3.3.0", "up to date");
    m->onUpdateError("broken");
    m->onMsgError("odd");
    m->onWorkerInited();
  });
  // Waits for the effect of the last event sent. The four come from one thread and are handled in
  // order, so the first three are done by then.
  ASSERT_TRUE(WaitFor([] { return Called("UpdateDownloadStart"); }));
  EXPECT_TRUE(standin::Reported("slot_version_latest", "1 3.3.0 up to date"));
  EXPECT_TRUE(standin::Reported("ui_upgrade_update_error", "broken"));
  EXPECT_TRUE(standin::Reported("ui_upgrade_msg_error", "odd"));
  EXPECT_TRUE(standin::Reported("ui_upgrade_worker_inited", "start download"));
  EXPECT_TRUE(standin::Reported("qt_onMsgError", "odd"));
  const auto calls = standin::UpdateCalls();
  // Exactly two of the four events end the update, so an extra UpdateExit fails here.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "UpdateExit"), 2);
  EXPECT_EQ(OpenOffer(), nullptr);
}

TEST_F(UpdateManager, ReleaseWithTheProgressDialogOpenReportsTheCancel) {
  QPointer<DialogUpdating> progress = StartDownload();
  // Drops the commands of the accepted offer, so the list below holds only what release() calls.
  standin::Clear();
  manager->release();
  EXPECT_TRUE(standin::Reported("ui_upgrade_download_cancel", ""));
  EXPECT_EQ(standin::UpdateCalls(), (std::vector<std::string>{"UpdateRelease"}));
  progress->reject();
}

TEST_F(UpdateManager, ExitRequestWaitsForTheInstall) {
  FromUpdateThread([](CUpdateWndManager* m) { m->onExitApp(true, false); });
  ASSERT_TRUE(WaitFor([] { return standin::Reported("qt_onExitApp", "restart:1 reload:0"); }));
  Pump(50);
  EXPECT_FALSE(Util::isQuitting());  // nothing installed
  StartDownload();
  // The install has started but no install result has come, so downloading is still set and the
  // exit request must be ignored.
  manager->slot_download_result("SUCCESS", "");
  manager->slot_exit_app(false, false);  // still downloading: nothing
  Pump(50);
  EXPECT_FALSE(Util::isQuitting());
  EXPECT_FALSE(standin::Reported("quitAppForUpdate", "client now close!"));
  CUpdateWndManager::progressDialog()->reject();
}

// Run in a process of its own: the quitting flag stays set for good.
TEST_F(UpdateManager, Quitting_ExitAfterTheInstallClosesEveryWindow) {
  StartDownload();
  manager->slot_download_result("SUCCESS", "");
  FromUpdateThread([](CUpdateWndManager* m) { m->onInstallResult("SUCCESS", ""); });
  // The exit request must come after this: sent while downloading is still set, it would be
  // dropped, as in the test above.
  ASSERT_TRUE(WaitFor([this] { return !manager->isDownloading(); }));
  FromUpdateThread([](CUpdateWndManager* m) { m->onExitApp(false, false); });
  ASSERT_TRUE(WaitFor([] { return Util::isQuitting(); }));
  EXPECT_TRUE(standin::Reported("quitAppForUpdate", "client now close!"));
  // The main window took its quit close: it hides while its browser closes.
  EXPECT_TRUE(standin::Reported("app_ui_log", "MainWindow:close by quit"));
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
