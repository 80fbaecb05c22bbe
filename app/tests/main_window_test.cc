// The main window over a stand-in browser view on Qt's offscreen platform: its first
// geometry and minimum size, the pages while minimised, the close sequence (also when no
// browser is left to report closing), the host callbacks that reach it, and the start-up
// helpers beside it (configuration switch, cache-folder rule, process walk).
#include "app/main_window.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/browser_click_event.h"
#include "app/cef_view.h"
#include "app/dialogs/dialog_choose_config.h"
#include "app/interface_callback_impl.h"
#include "app/local_log.h"
#include "app/main_window_ui.h"
#include "app/single_instance.h"
#include "app/tests/app_test_env.h"
#include "app/tests/fake_pc_web_view.h"
#include "ceflib/common/browser/cef_browser_delegate.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

// Everything the program's log holds so far.
std::string LogText() {
  const std::string current = CLocalLog::instance()->logFilePath().toStdString();
  std::string text;
  // Files are joined in readdir order, which is unspecified, so the text is good for counting
  // occurrences but not for the order of lines across files. A folder that cannot be opened gives
  // an empty string.
  if (DIR* dir = opendir(apptest::LogFolder().c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.')
        text += testsupport::ReadFile(apptest::LogFolder() + "/" + entry->d_name);
    }
    closedir(dir);
  }
  return text;
}

// The search resumes one character after the start of the last match, so overlapping matches
// count: "aa" occurs twice in "aaa". The needle must not be empty.
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// Counts a log line's occurrences from the moment of construction on.
struct LogMark {
  // Must stay declared ahead of needle: members are initialised in declaration order, and the
  // count has to read text before it is moved from.
  size_t before;
  std::string needle;
  explicit LogMark(std::string text) : before(Count(LogText(), text)), needle(std::move(text)) {}
  // Reads the whole log again on each call. The difference is unsigned, so it relies on no log
  // text disappearing after construction.
  size_t since() const { return Count(LogText(), needle) - before; }
};

std::unique_ptr<MainWindow> NewWindow() {
  fakeview::Reset();
  auto window = std::make_unique<MainWindow>();
  window->show();
  return window;
}

// The condition never holds, so the event loop runs for the full 50 ms. This suits checks that
// something does not happen, where there is no condition to wait for.
void Pump() {
  apptest::PumpUntil([] { return false; }, 50);
}

// The minimum is 800 x 600 while that fits the available area, whatever the frame. Otherwise each
// side is cut to the screen and the frame's margins come off: 1024 x 560 with margins 3, 20, 5, 4
// gives 800 - 8 = 792 by 560 - 24 = 536. The first geometry leaves 50 pixels on each side (1920 -
// 100 = 1820), or takes the whole area when the screen is too small.
TEST(MainWindowGeometry, MinimumSizeAndFirstGeometryFollowTheScreen) {
  struct Case {
    QRect available;
    QMargins frame;
    QSize minimum;
    bool tooSmall;
    QRect first;
  } cases[] = {
      {QRect(0, 0, 1920, 1040), QMargins(), QSize(800, 600), false, QRect(50, 50, 1820, 940)},
      {QRect(0, 0, 800, 600), QMargins(4, 30, 4, 4), QSize(800, 600), false,
       QRect(50, 50, 700, 500)},
      {QRect(0, 0, 1024, 560), QMargins(), QSize(800, 560), true, QRect(0, 0, 1024, 560)},
      {QRect(0, 0, 1024, 560), QMargins(3, 20, 5, 4), QSize(792, 536), true,
       QRect(0, 0, 1024, 560)},
      {QRect(100, 0, 640, 480), QMargins(1, 1, 1, 1), QSize(638, 478), true,
       QRect(100, 0, 640, 480)},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a function that leaves the flag unwritten
    // fails the check.
    bool tooSmall = !c.tooSmall;
    EXPECT_EQ(MainWindow::minimumSizeFor(c.available, c.frame, &tooSmall), c.minimum)
        << c.available.width() << "x" << c.available.height();
    EXPECT_EQ(tooSmall, c.tooSmall);
    EXPECT_EQ(MainWindow::firstGeometryFor(c.available, c.tooSmall), c.first);
  }
}

TEST(MainWindow, BuildsTheCaptionTheMainViewAndTheMenu) {
  auto window = NewWindow();
  EXPECT_EQ(MainWindow::instance(), window.get());
  EXPECT_EQ(window->windowTitle(), "TUTORLY");
  EXPECT_EQ(window->minimumSize(), QSize(800, 600));  // the offscreen screen is 800 x 600
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(window->mainView(), nullptr);
  EXPECT_EQ(window->form().subViewStackedWidget->currentWidget(), window->mainView());
  // isVisibleTo asks whether the button would show along with the window, so the result does not
  // depend on the window being on screen yet.
  EXPECT_FALSE(window->form().pb_back->isVisibleTo(window.get()));
  // The main view opens PageCore's default start page (the bundled page for url "test").
  ASSERT_EQ(fakeview::Last().creates.size(), 1u);
  QList<QAction*> actions = window->systemMenu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "version 1.2.3");
  EXPECT_EQ(actions[1]->text(), "Quit TUTORLY");
  // The update manager comes with the first pass of the loop, and checks at once.
  LogMark check("qos event_id=qt_checkUpdate, msg=0");
  EXPECT_TRUE(apptest::PumpUntil([&] { return window->updateWndManager() != nullptr; }, 2000));
  EXPECT_EQ(check.since(), 1u);
  // Destroyed by hand here so that the clearing of the instance pointer can be checked inside the
  // test.
  window.reset();
  EXPECT_EQ(MainWindow::instance(), nullptr);
}

TEST(MainWindow, OnlyTheBrowserClickTypeIsTakenAsABrowserPress) {
  auto window = NewWindow();
  window->show();
  ASSERT_TRUE(apptest::PumpUntil([&] { return window->mainView()->isVisible(); }, 2000));
  // A press over the main view hands the keyboard focus to its browser.
  const QRect view = window->mainView()->geometry();
  // The event sent below carries no position, so the cursor itself is placed over the main view
  // first.
  QCursor::setPos(window->mapToGlobal(view.center()));
  struct Case {
    int type;
    bool taken;
  };
  // A freshly registered type and the plain QEvent::User must both be ignored: being in the range
  // of user events is not enough.
  const Case cases[] = {
      {QEvent::registerEventType(), false},
      {QEvent::User, false},
      {cefshim::BrowserClickEventType(), true},
  };
  for (const Case& c : cases) {
    const int before = fakeview::Last().focusCalls;
    QEvent event(static_cast<QEvent::Type>(c.type));
    // sendEvent delivers before it returns, so the counter can be read without running the loop.
    QApplication::sendEvent(window.get(), &event);
    EXPECT_EQ(fakeview::Last().focusCalls > before, c.taken) << c.type;
  }
}

TEST(MainWindow, TheDockMenuSlotDoesNothingWithoutAWindowMenu) {
  auto window = NewWindow();
  // invokeMethod looks the slot up by name and returns false if there is none, so renaming the
  // slot also fails this test.
  EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "dockMenuAboutToShow"));
}

TEST(MainWindow, MinimisingEmptiesThePagesAndRestoringSizesThemBack) {
  auto window = NewWindow();
  window->showNormal();
  Pump();
  QStackedWidget* stack = window->form().subViewStackedWidget;
  const QSize full = stack->size();
  // Without this check an empty stack would let the size comparisons below pass on 0 x 0.
  ASSERT_FALSE(full.isEmpty());
  window->showMinimized();
  // Checked without running the loop first: the page has to be emptied by the time showMinimized
  // returns.
  EXPECT_EQ(window->mainView()->size(), QSize(0, 0));
  window->showNormal();
  EXPECT_EQ(window->mainView()->size(), stack->size());
  // A second round, because leaving the minimised state by maximising must size the page back just
  // as the normal state does.
  window->showMinimized();
  window->showMaximized();
  EXPECT_EQ(window->mainView()->size(), stack->size());
}

// How the window's browsers stand when it is asked to close.
enum class Browsers { kNeverCreated, kOpen, kClosedOnTheirOwn };

// The close is accepted in all three states, but the loop may end only when no browser is left.
// With kOpen the count is 0 after the close and 1 after the browser's own report; in the other two
// states there is nothing to wait for, so it is 1 at once.
TEST(MainWindowClose, EndsTheLoopOnceNoBrowserIsOpen) {
  struct Case {
    Browsers browsers;
    size_t quitsAtClose;  // "quitMessageLoop" right after the close
  } cases[] = {
      {Browsers::kNeverCreated, 1},
      {Browsers::kOpen, 0},
      {Browsers::kClosedOnTheirOwn, 1},
  };
  for (const Case& c : cases) {
    auto window = NewWindow();
    CefBrowserDelegate* delegate = fakeview::Last().delegate;
    ASSERT_NE(delegate, nullptr);
    if (c.browsers != Browsers::kNeverCreated) {
      delegate->OnBrowserCreated(1);
      Pump();
    }
    if (c.browsers == Browsers::kClosedOnTheirOwn) {
      // The browser goes away without the window asking: no close was requested, so the
      // loop goes on.
      LogMark quit("MainWindow:quitMessageLoop");
      // The flag is set before the report, so code that reacts to the report already finds the
      // browser closed.
      fakeview::Last().closed = true;
      delegate->OnBrowserBeforeClose(1);
      Pump();
      EXPECT_EQ(quit.since(), 0u);
    }
    // A fresh mark for each row: the log keeps the quit lines of earlier rows, and those must not
    // count here.
    LogMark quit("MainWindow:quitMessageLoop");
    EXPECT_TRUE(window->close());
    Pump();
    EXPECT_EQ(quit.since(), c.quitsAtClose) << static_cast<int>(c.browsers);
    EXPECT_TRUE(window->closeRequested);
    if (c.browsers == Browsers::kOpen) {
      // The close has asked the browser to go exactly once; the window now depends on the report
      // simulated below.
      EXPECT_EQ(fakeview::Last().closeAll, 1);
      fakeview::Last().closed = true;
      delegate->OnBrowserBeforeClose(1);
      Pump();
      EXPECT_EQ(quit.since(), 1u);
    }
  }
}

TEST(InterfaceCallback, ReachesTheMainWindowOnlyOnceItExists) {
  CInterfaceCallbackImpl callback;
  {
    // With no main window, both callbacks must return without doing the work that would write
    // these lines.
    LogMark newTab("app_onNewTab");
    callback.OnNewTab("https://127.0.0.1/tab", "42");
    LogMark enter("app_ui_to_enter_web_class");
    callback.OnEnterWebClass("https://127.0.0.1/class", "", "", "", "", "", "");
    EXPECT_EQ(newTab.since(), 0u);
    EXPECT_EQ(enter.since(), 0u);
  }
  auto window = NewWindow();
  CefView* first = window->mainView();
  LogMark from("qos event_id=app_new_maincef_from, msg=enterWebClass");
  callback.OnEnterWebClass("https://127.0.0.1/class", "t", "c", "v", "a", "p", "k");
  // The line is waited for through the event loop, so the test does not require the switch to be
  // finished when the callback returns.
  EXPECT_TRUE(apptest::PumpUntil([&] { return from.since() == 1; }, 2000));
  // Entering a class puts a new view in place of the main one instead of loading the address into
  // the old view.
  EXPECT_NE(window->mainView(), first);
  ASSERT_FALSE(fakeview::Last().creates.empty());
  EXPECT_EQ(fakeview::Last().creates.back().url, "https://127.0.0.1/class");

  // Zeroed beforehand, so the check below shows that neither capture call put a string into the
  // caller's buffer.
  char capture[256] = {};
  callback.OnCaptureScreen(capture);
  callback.OnCaptureWindow("a", "b", "c", "d", capture);
  EXPECT_EQ(capture[0], '\0');
}

TEST(InterfaceCallback, AShadowOnceOffStaysOff) {
  CInterfaceCallbackImpl callback;
  // The flag is a global shared with the rest of the program, so the test sets a known start value
  // and puts it back to true at the end.
  shadowEnabled = true;
  EXPECT_TRUE(callback.SetShadow(true));
  EXPECT_FALSE(callback.SetShadow(false));
  // Once false has been passed, a later true is ignored, and the return value tells the state that
  // holds, not the one asked for.
  EXPECT_FALSE(callback.SetShadow(true));
  EXPECT_FALSE(shadowEnabled);
  shadowEnabled = true;
}

TEST(ConfigSwitch, ReplacesAFileOnlyByAWholeCopy) {
  struct Case {
    bool target;
    bool source;
    bool replaced;
  } cases[] = {
      {true, true, true},
      {false, true, false},  // "del failed": nothing changes
      {true, false, false},  // "copy failed": the old file stays
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    if (c.target)
      dir.WriteFile("config.json", "old");
    // The length is given because the content has a zero byte inside: without it the string would
    // end after "new", and a copy that stops at the zero byte would go unnoticed.
    if (c.source)
      dir.WriteFile("config/online/config.json", std::string("new\0bytes", 9));
    EXPECT_EQ(
        DialogChooseConfig::replaceFile(QString::fromStdString(dir.path()),
                                        QStringLiteral("online"), QStringLiteral("config.json")),
        c.replaced);
    const std::string now = testsupport::ReadFile(dir.Path("config.json"));
    // When there was no target, the missing file is expected to read as an empty string.
    EXPECT_EQ(now, c.replaced ? std::string("new\0bytes", 9) : c.target ? "old" : "");
    // The intermediate file must be gone after a failure as well as after a success.
    EXPECT_FALSE(std::ifstream(dir.Path("config.json.switching")).good());
  }
}

TEST(ConfigSwitch, PreselectsTheEnvironmentOfTheStartPage) {
  // The test configuration has no start page containing "stg": "online".
  DialogChooseConfig dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("切换配置"));
  EXPECT_EQ(dialog.form().comboBox->count(), 2);
  EXPECT_EQ(dialog.form().comboBox->currentText(), "online");
}

// The restarts (configuration switch, cache clear) start the program again in a session of
// its own, with the one argument; a program that cannot start is reported.
TEST(Restart, StartsTheProgramInItsOwnSessionWithTheArgument) {
  testsupport::TempDir dir;
  const std::string report = dir.Path("started");
  // The script reports its argument count, the argument, its process id and the sixth field of its
  // stat entry, which is the session id. It writes to a temporary name and then renames, so the
  // wait below cannot see a half-written report.
  const std::string program =
      dir.WriteFile("program", "#!/bin/sh\necho \"$# $1 $$ $(cut -d' ' -f6 /proc/$$/stat)\" > " +
                                   testsupport::ShellWord(report + ".tmp") + "\nmv " +
                                   testsupport::ShellWord(report + ".tmp") + " " +
                                   testsupport::ShellWord(report) + "\n");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  ASSERT_TRUE(startProgramAgain(QString::fromStdString(program), QStringLiteral("Ignore Mutex")));
  ASSERT_TRUE(testsupport::PollUntil([&] { return access(report.c_str(), F_OK) == 0; }, 30000));
  int count = 0;
  char first[32] = {};
  char second[32] = {};
  long pid = 0;
  long session = 0;
  // The argument's blank splits it in two here, so a good report such as "1 Ignore Mutex 4711
  // 4711" fills five values. The width 31 leaves room for the terminator in the 32-byte buffers.
  ASSERT_EQ(std::sscanf(testsupport::ReadFile(report).c_str(), "%d %31s %31s %ld %ld", &count,
                        first, second, &pid, &session),
            5);
  EXPECT_EQ(count, 1);  // one argument, blank and all
  EXPECT_STREQ(first, "Ignore");
  EXPECT_STREQ(second, "Mutex");
  EXPECT_EQ(session, pid);  // leads a session of its own
  EXPECT_NE(session, long(getsid(0)));

  EXPECT_FALSE(startProgramAgain(QString::fromStdString(dir.Path("missing")),
                                 QStringLiteral("IgnoreMutex")));
}

// An accepted folder comes back unchanged, a refused one as an empty string. The data home itself,
// deeper paths and ".." are refused, and so is "/h/.local/shareX", which begins with the same text
// but is not below the folder.
TEST(ClearCache, DeletesOnlyOnePlainFolderBelowTheDataHome) {
  struct Case {
    const char* cache;
    const char* expected;
  } cases[] = {
      {"/h/.local/share/Tutorly_Vararor", "/h/.local/share/Tutorly_Vararor"},
      {"/h/.local/share", ""},
      {"/h/.local/share/", ""},
      {"/h/.local/share/a/b", ""},
      {"/h/.local/share/..", ""},
      {"/h/.local/shareX", ""},
      {"/elsewhere/Tutorly_Vararor", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clearCacheFolder(c.cache, "/h/.local/share"), c.expected) << c.cache;
  // With the root as data home, even a plain folder directly below it is refused.
  EXPECT_EQ(clearCacheFolder("/Tutorly_Vararor", "/"), "");
}

// A running copy of sleep under a name of our own, optionally as another user.
pid_t StartSleeper(const std::string& program, uid_t uid) {
  // A failed fork returns -1 to the caller, which must not pass that on to kill.
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit ends the child without running the exit handlers or flushing the stream buffers it
    // inherited from the test process.
    if (uid != getuid() && setuid(uid) != 0)
      _exit(127);
    // The argument of 30 seconds bounds the life of a copy that nobody kills.
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(ProcessWalk, FindsOnlyTheCallersOwnProcessesOfTheSameProgramFile) {
  // The same program under the same name in two folders: only the asked file's process.
  testsupport::TempDir dir;
  std::string programs[2];
  for (int i = 0; i < 2; ++i) {
    const std::string folder = dir.MakeDir(i == 0 ? "first" : "second");
    programs[i] = folder + "/zzProbe_Sleeper";
    {
      // The inner block closes both streams before the copy is started: Linux refuses to execute a
      // file that is still open for writing.
      std::ifstream in("/bin/sleep", std::ios::binary);
      std::ofstream out(programs[i], std::ios::binary);
      out << in.rdbuf();
    }
    ASSERT_EQ(chmod(programs[i].c_str(), 0755), 0);
    // The folders must be open to others, or the copy started under another user id could not
    // reach its program file.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t mine = StartSleeper(programs[0], getuid());
  const bool root = getuid() == 0;
  const pid_t other = root ? StartSleeper(programs[0], 65534) : 0;
  const pid_t elsewhere = StartSleeper(programs[1], getuid());
  bool seen = false;
  std::vector<SameUserProcess> found;
  // fork returns before the child has executed its program, and until then the child still runs
  // the test's own file. The walk is therefore repeated until the caller's copies show up.
  apptest::PumpUntil(
      [&] {
        found = findSameUserProcesses({programs[0]});
        seen = !found.empty() && !findSameUserProcesses({programs[1]}).empty();
        return seen && (!root || testsupport::ReadFile("/proc/" + std::to_string(other) +
                                                       "/comm") == "zzProbe_Sleepe\n");
      },
      3000);
  // When run as root, a second process of this very file belongs to another user, and it must not
  // be in the result.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, mine);
  EXPECT_EQ(found[0].name, "zzProbe_Sleeper");
  const std::vector<SameUserProcess> second = findSameUserProcesses({programs[1]});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].pid, elsewhere);
  // Several files can be asked for in one walk, and the results are joined.
  EXPECT_EQ(findSameUserProcesses({programs[0], programs[1]}).size(), 2u);
  // A file that does not exist finds nothing.
  EXPECT_TRUE(findSameUserProcesses({dir.Path("zzProbe_Sleeper")}).empty());
  for (pid_t pid : {mine, other, elsewhere}) {
    // 0 stands for a process that was not started and -1 for a failed fork. Passed to kill, 0
    // would hit the test's own process group and -1 every process it may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      // Reaps the child, which would otherwise stay in the process table as a zombie.
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace
