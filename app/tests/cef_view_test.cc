/*
 * Runs CefView over a recording fake of the page library. Each test builds the view, raises
 * browser events through the delegate that the view gave to the fake, and then checks the calls
 * the fake recorded, the signals emitted and the current page of the view's stack. The fake's
 * record is global and is reset for each ViewWindow, so a test works with one view at a time. Much
 * of the view's work is queued, so events have to be pumped between raising an event and checking
 * its effect. The last test covers the list of views that a top-level widget keeps.
 */
#include "app/cef_view.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/cef_top_level_widget_base.h"
#include "app/cef_window.h"
#include "app/dialogs/classroom_crash_widget.h"
#include "app/dialogs/network_error_widget.h"
#include "app/start_view.h"
#include "app/tests/app_test_env.h"
#include "app/tests/fake_pc_web_view.h"
#include "ceflib/common/browser/cef_browser_delegate.h"

namespace {

// A window holding one view that fills it.
struct ViewWindow {
  // Owns the view through Qt's parent link, so the view pointer dies with the window.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  CefView* view = nullptr;

  // The default rect is one larger each way than what comes out of it: 801 by 601 gives a window
  // of 800 by 600.
  explicit ViewWindow(const QRect& rect = QRect(10, 20, 801, 601)) {
    // The reset must come before the view is built, or it would wipe the create call and the
    // delegate.
    fakeview::Reset();
    window->resize(800, 600);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new CefView(QStringLiteral("http://127.0.0.1/lesson"), rect, window.get());
    layout->addWidget(view);
  }
  CefBrowserDelegate* delegate() const { return fakeview::Last().delegate; }
  QWidget* current() const { return view->stack()->currentWidget(); }
};

// CefWindow is a QWindow, so it is looked up among the application's windows, not its widgets. The
// first match is taken, which is clear while a single view exists.
CefWindow* FindCefWindow() {
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (auto* cef = qobject_cast<CefWindow*>(w))
      return cef;
  }
  return nullptr;
}

// At ratio 1.5 the rect's corner (10, 20) becomes (15, 30), and the 800 by 600 window becomes a
// browser of 1200 by 900.
TEST(CefView, CreatesTheBrowserInDevicePixelsAndTheWindowInLogical) {
  ViewWindow w;
  ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5) << "run with QT_SCALE_FACTOR=1.5";
  ASSERT_EQ(fakeview::Last().creates.size(), 1u);
  const fakeview::CreateCall& call = fakeview::Last().creates[0];
  EXPECT_EQ(call.x, 15);
  EXPECT_EQ(call.y, 30);
  EXPECT_EQ(call.width, 1200);
  EXPECT_EQ(call.height, 900);
  EXPECT_EQ(call.url, "http://127.0.0.1/lesson");
  CefWindow* cefWindow = FindCefWindow();
  ASSERT_NE(cefWindow, nullptr);
  EXPECT_EQ(cefWindow->size(), QSize(800, 600));
  // The browser's native parent is the CefWindow, not the widget that holds the view.
  EXPECT_EQ(call.parent, reinterpret_cast<void*>(cefWindow->winId()));
  EXPECT_EQ(w.current(), w.view->startView());

  // Shown (the start view gone), the browser fills its window from the corner; PageCore
  // applies the ratio.
  w.window->show();
  w.view->removeStartView();
  // Layout may report other sizes first, so the wait looks at the latest reposition.
  ASSERT_TRUE(apptest::PumpUntil(
      [] {
        const auto& r = fakeview::Last().repositions;
        return !r.empty() && r.back().width == 800 && r.back().height == 600;
      },
      5000));
  const fakeview::ReposCall& repos = fakeview::Last().repositions.back();
  EXPECT_EQ(repos.x, 0);
  EXPECT_EQ(repos.y, 0);
  EXPECT_FLOAT_EQ(repos.scale, 1.5f);
  // The logical size times the ratio must give the device size used at creation, 800 * 1.5 = 1200,
  // or the browser would change size when first shown.
  EXPECT_EQ(static_cast<int>(repos.width * repos.scale), 1200);
  EXPECT_EQ(static_cast<int>(repos.height * repos.scale), 900);
}

TEST(CefView, AResizeQueuedWhenItsWindowGoesFirstIsDropped) {
  ViewWindow w;
  CefWindow* cefWindow = FindCefWindow();
  ASSERT_NE(cefWindow, nullptr);
  const size_t before = fakeview::Last().repositions.size();
  // The window's resize reaches the view through the event queue; meanwhile the window's
  // owner (the view's window container) lets it go.
  emit cefWindow->signalResize();
  // Deleting a sender does not cancel a queued call already posted to its receiver, so the view's
  // handler must cope with a window that is gone.
  delete cefWindow;
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(fakeview::Last().repositions.size(), before);
}

// A QByteArray made over raw data would still point into the caller's buffer when the queued call
// runs. The title is overwritten at the same length before delivery, so a title that was not
// copied would arrive as a run of x.
TEST(CefView, TitleReachesQueuedReceiversWhole) {
  ViewWindow w;
  QObject receiver;
  QByteArray seen;
  QObject::connect(
      w.view, &CefView::setWindowTitle, &receiver, [&](QByteArray title) { seen = title; },
      Qt::QueuedConnection);
  std::string title(300, 'T');
  w.delegate()->OnTitleChange(1, title.c_str());
  title.assign(300, 'x');  // PageCore's buffer is gone after the call
  ASSERT_TRUE(apptest::PumpUntil([&] { return !seen.isEmpty(); }, 2000));
  EXPECT_EQ(seen, QByteArray(300, 'T'));
}

// A load end with a non-zero status repositions the browser even when the start view stays. The
// start view is still current in the fading row too, because the fade has just begun; its opacity
// effect is what shows that it runs.
TEST(CefView, LoadEndRows) {
  const struct {
    const char* name;
    const char* url;
    int status;
    int loadEnds;
    int emptyUrl;
    bool fades;
  } cases[] = {
      {"status 0 does nothing", "http://127.0.0.1/a", 0, 0, 0, false},
      {"about:blank stays", "about:blank", 200, 1, 1, false},
      {"google in capitals stays", "http://www.GOOGLE.com/", 200, 1, 0, false},
      {"a page fades in", "http://127.0.0.1/a", 200, 1, 0, true},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh view, since a load end or a fade would carry over into the next row.
    ViewWindow w;
    QSignalSpy loadEnd(w.view, &CefView::browserLoadEnd);
    QSignalSpy empty(w.view, &CefView::signal_browserNavigatedToEmptyUrl);
    const size_t reposBefore = fakeview::Last().repositions.size();
    w.delegate()->OnBrowserLoadEnd(c.url, 1, c.status);
    QCoreApplication::processEvents();
    EXPECT_EQ(loadEnd.count(), c.loadEnds) << c.name;
    EXPECT_EQ(empty.count(), c.emptyUrl) << c.name;
    EXPECT_EQ(fakeview::Last().repositions.size() > reposBefore, c.status != 0) << c.name;
    EXPECT_EQ(w.current(), w.view->startView()) << c.name;
    EXPECT_EQ(w.view->startView()->graphicsEffect() != nullptr, c.fades) << c.name;
  }
}

TEST(CefView, LoadErrorFadesToTheErrorPageWhoseReloadEmitsTheUrl) {
  ViewWindow w;
  QSignalSpy loadError(w.view, &CefView::browserLoadError);
  QSignalSpy reload(w.view, &CefView::signal_browserReload);
  const char* url = "http://127.0.0.1:1/";
  w.delegate()->OnBrowserLoadError(1, url);
  EXPECT_EQ(loadError.count(), 1);  // at once; the page change is queued
  ASSERT_TRUE(apptest::PumpUntil([&] { return w.current() == w.view->errorPage(); }, 5000));
  // The start view is gone once the fade has ended, and later page changes rely on that to switch
  // without a fade.
  EXPECT_EQ(w.view->startView(), nullptr);
  w.view->errorPage()->findChild<QPushButton*>(QStringLiteral("btnReload"))->click();
  ASSERT_EQ(reload.count(), 1);
  // The reload signal carries the address that failed to load.
  EXPECT_EQ(reload.at(0).at(0).toString(), QString::fromLatin1(url));

  // Without the start view a later load end shows the page at once.
  w.delegate()->OnBrowserLoadEnd("http://127.0.0.1/b", 1, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.current(), w.view->container());

  // The crash page also comes up at once, and keeps the crashed address in its "url" property.
  w.delegate()->OnRenderCrashed("http://127.0.0.1/b");
  QCoreApplication::processEvents();
  EXPECT_EQ(w.current(), w.view->crashPage());
  EXPECT_EQ(w.view->crashPage()->property("url").toString(), QStringLiteral("http://127.0.0.1/b"));
}

TEST(CefView, TheStartViewTimeOutDuringTheFadeStillShowsThePage) {
  ViewWindow w;
  w.delegate()->OnBrowserLoadError(1, "http://127.0.0.1:1/");
  ASSERT_TRUE(apptest::PumpUntil([&] { return w.view->startView()->graphicsEffect(); }, 2000));
  // The time-out comes while the 2.5 s fade runs.
  w.view->setStartViewTimeout(0);
  // The 2 s limit is shorter than the fade, so the fade's own end cannot satisfy this wait.
  ASSERT_TRUE(apptest::PumpUntil([&] { return w.view->startView() == nullptr; }, 2000));
  // The time-out goes to the page the fade was leading to, here the error page, and not to the
  // browser.
  EXPECT_EQ(w.current(), w.view->errorPage());
}

TEST(CefView, ASecondChangeDuringTheFadeStartsItOver) {
  ViewWindow w;
  w.delegate()->OnBrowserLoadEnd("http://127.0.0.1/a", 1, 200);
  QCoreApplication::processEvents();
  auto* fade = w.view->findChild<QPropertyAnimation*>();
  ASSERT_NE(fade, nullptr);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.view->startView()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // Well into the fade, so that a restarted one reads an earlier time for a good while.
  ASSERT_TRUE(apptest::PumpUntil([&] { return effect->opacity() < 0.7; }, 10000));
  // The same animation object is read before and after the second change, so a lower time means
  // that it was restarted, not replaced.
  const int before = fade->currentTime();
  w.delegate()->OnBrowserLoadError(1, "http://127.0.0.1:1/");
  ASSERT_TRUE(apptest::PumpUntil([&] { return fade->currentTime() < before; }, 2000));
  EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
  EXPECT_EQ(w.current(), w.view->startView());
  // The later target wins: the fade began towards the browser page but ends on the error page.
  ASSERT_TRUE(apptest::PumpUntil([&] { return w.current() == w.view->errorPage(); }, 10000));
}

// The limit is 1024 bytes with none kept back for a terminator: 1024 come back whole and 3000 are
// cut to 1024.
TEST(CefView, CurrentUrlReadsAtMostItsBuffer) {
  ViewWindow w;
  const struct {
    size_t length;
    int expected;
  } cases[] = {{0, 0}, {20, 20}, {1023, 1023}, {1024, 1024}, {3000, 1024}};
  for (const auto& c : cases) {
    fakeview::Last().currentUrl = std::string(c.length, 'u');
    EXPECT_EQ(w.view->currentUrl().size(), c.expected) << c.length;
  }
}

TEST(CefView, OpacityMaskRunsHalfTheOpacityInThePage) {
  ViewWindow w;
  auto& scripts = fakeview::Last().scripts;
  w.view->showBrowserOpacityAlphaLayoutMask(0.6);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("z-index:9999;opacity:0.3\";"), std::string::npos);
  // A value this close to zero counts as zero: it runs the other script, which first tests that
  // the page's mask variable exists.
  w.view->showBrowserOpacityAlphaLayoutMask(0.0000001);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1].rfind("if (layoutMaskOpacity !== undefined", 0), 0u);
  w.view->showBrowserAlphaLayoutMask(true);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[2].find("opacity:0.5"), std::string::npos);
  // With -1 as the current browser no script is run, so the count stays at 3.
  fakeview::Last().currentBrowser = -1;
  w.view->showBrowserAlphaLayoutMask(false);
  EXPECT_EQ(scripts.size(), 3u);
}

TEST(CefView, ClearCacheRequestMarksTheRelaunch) {
  ViewWindow w;
  relaunchWithClearCache = false;
  w.delegate()->OnClearCache();
  EXPECT_FALSE(relaunchWithClearCache);  // queued
  ASSERT_TRUE(apptest::PumpUntil([] { return relaunchWithClearCache; }, 2000));
  // The flag is global, so it is put back for the tests that follow.
  relaunchWithClearCache = false;
}

// Records the announcements. The pointers in removed are for comparing, not for use, since a
// removed view is about to be deleted.
class TestTopLevel : public QWidget, public CefTopLevelWidgetBase {
 public:
  void onBrowserAdded(CefView* view) override { added.push_back(view); }
  void onBrowserRemoved(CefView* view) override { removed.push_back(view); }
  QWidget* topLevelWidget() override { return this; }
  std::vector<CefView*> added;
  std::vector<CefView*> removed;
};

// An empty list counts as both closed and closing. A view that is merely closing cannot be removed
// yet; its browser must have closed first.
TEST(CefTopLevelWidgetBase, ListsViewsAndRemovesOnlyClosedOnes) {
  fakeview::Reset();
  TestTopLevel top;
  EXPECT_TRUE(top.isAllBrowserClosed());
  EXPECT_TRUE(top.isAllBrowserClosing());
  CefView* view = nullptr;
  top.createView(&top, QStringLiteral("http://127.0.0.1/"), QRect(0, 0, 101, 101), &view);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(top.added.size(), 1u);
  EXPECT_EQ(top.added[0], view);
  top.addView(view);  // listed once, announced once
  EXPECT_EQ(top.added.size(), 1u);
  EXPECT_FALSE(top.isAllBrowserClosing());

  top.closeAllBrowser();
  EXPECT_EQ(fakeview::Last().closeAll, 1);
  // The close has been asked for but has not happened, so the view stays listed.
  EXPECT_FALSE(top.removeView(view));
  EXPECT_EQ(top.views().size(), 1);
  fakeview::Last().closing = true;
  EXPECT_TRUE(top.isAllBrowserClosing());
  fakeview::Last().closed = true;
  QPointer<CefView> guard(view);
  EXPECT_TRUE(top.removeView(view));
  EXPECT_TRUE(top.isAllBrowserClosed());
  ASSERT_EQ(top.removed.size(), 1u);
  // The removed view is deleted through deleteLater, and those events are sent here by type
  // because no event loop is running to handle them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(fakeview::Last().destroyed, 1);
}

}  // namespace
