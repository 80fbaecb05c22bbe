// The pop-up browser window over a stand-in browser view: its first geometry for the
// primary screen, its form, and the close sequence that keeps the window until its
// browsers have closed, also after a crash- or error-page reload.
#include "app/cef_popup_browser_window.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

#include <gtest/gtest.h>
#include <algorithm>

#include "app/cef_view.h"
#include "app/dialogs/widget_registry.h"
#include "app/popup_window_ui.h"
#include "app/tests/app_test_env.h"
#include "app/tests/fake_pc_web_view.h"
#include "app/tests/update_exports_standin.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

void Pump(int ms = 30) {
  apptest::PumpUntil([] { return false; }, ms);
}

TEST(PopupGeometry, FollowsThePrimaryScreenAndItsRatio) {
  struct Case {
    QSize available;
    double ratio;
    QRect expected;
  } cases[] = {
      {QSize(1920, 1040), 1.0, QRect(203, 90, 1594, 940)},
      {QSize(1920, 1040), 1.25, QRect(232, 128, 1536, 864)},
      {QSize(1024, 728), 1.0, QRect(40, 104, 1024, 600)},
      {QSize(2560, 1400), 1.0, QRect(296, 164, 2048, 1152)},
      {QSize(1600, 860), 1.0, QRect(200, 100, 1280, 740)},
      {QSize(1920, 1080), 1.0, QRect(203, 110, 1594, 940)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CefPopupBrowserWindow::firstGeometryFor(c.available, c.ratio), c.expected)
        << c.available.width() << "x" << c.available.height() << " r" << c.ratio;
  }
  bool cut = true;
  EXPECT_EQ(CefPopupBrowserWindow::minimumSizeFor(QSize(1920, 1040), &cut), QSize(800, 600));
  EXPECT_FALSE(cut);
  // Too low a screen: the minimum shrinks and the window takes the whole available area.
  EXPECT_EQ(CefPopupBrowserWindow::minimumSizeFor(QSize(1024, 560), &cut), QSize(800, 560));
  EXPECT_TRUE(cut);
}

class PopupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeview::Reset();
    standin::Clear();
    popup = new CefPopupBrowserWindow("https://example.test/lesson", "c42");
    popup->showAndFollowScreen();
    Pump();
  }
  void TearDown() override {
    delete popup.data();
    Pump();
  }
  // The browser of |view| reports closing.
  void BrowserClosed(CefView* view) {
    fakeview::Last().closed = true;
    emit view->browserOnBeforeClose(view);
    Pump();
    fakeview::Last().closed = false;
  }
  size_t LogCount(const std::string& text) {
    size_t n = 0;
    for (const auto& report : standin::Reports())
      n += report.first == "app_ui_log" && report.second == text ? 1 : 0;
    return n;
  }

  QPointer<CefPopupBrowserWindow> popup;
};

TEST_F(PopupWindow, OpensItsPageUnderItsOwnCaption) {
  EXPECT_EQ(popup->windowTitle(), "c42");
  EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(popup->testAttribute(Qt::WA_QuitOnClose));
  ASSERT_NE(popup->mainView(), nullptr);
  EXPECT_EQ(popup->form().webViews->currentWidget(), popup->mainView());
  ASSERT_EQ(fakeview::Last().creates.size(), 1u);
  EXPECT_EQ(fakeview::Last().creates[0].url, "https://example.test/lesson");
  const auto listed = WidgetRegistry::instance()->widgets();
  EXPECT_NE(std::find(listed.begin(), listed.end(), popup.data()), listed.end());
  // The offscreen screen is 800 x 600: the minimum fits, the window takes the small size.
  EXPECT_EQ(popup->size(), QSize(1024, 600));
  // A page title shows the window's own title in the caption.
  emit popup->mainView()->setWindowTitle(QByteArray("page title"));
  Pump();
  EXPECT_EQ(popup->form().lblCaption->text(), "c42");
}

TEST_F(PopupWindow, CloseWaitsForTheBrowserThenDeletesTheWindow) {
  CefView* view = popup->mainView();
  popup->close();
  Pump();
  EXPECT_EQ(LogCount("CefPopupBrowserWindow:close normal first time"), 1u);
  ASSERT_FALSE(popup.isNull());
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->mainView(), nullptr);
  BrowserClosed(view);
  EXPECT_EQ(LogCount("browser_destroyed_"), 1u);
  EXPECT_TRUE(popup.isNull());
  const auto listed = WidgetRegistry::instance()->widgets();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), popup.data()), listed.end());
}

TEST_F(PopupWindow, AReloadKeepsTheWindowAndALaterCloseClosesTheNewBrowser) {
  CefView* old = popup->mainView();
  QMetaObject::invokeMethod(popup, "slot_browserReload", Q_ARG(QString, QString()));
  CefView* fresh = popup->mainView();
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, old);
  EXPECT_EQ(popup->views().size(), 2);
  EXPECT_TRUE(popup->views().contains(fresh));
  // The reload's empty address becomes PageCore's default start page.
  char address[1025] = {};
  PageCore_GetBrowserDefaulURL(address, 1024);
  ASSERT_EQ(fakeview::Last().creates.size(), 2u);
  EXPECT_EQ(fakeview::Last().creates[1].url, address);

  BrowserClosed(old);
  ASSERT_FALSE(popup.isNull());
  EXPECT_EQ(popup->views().size(), 1);
  const int closeAllBefore = fakeview::Last().closeAll;
  popup->close();
  Pump();
  EXPECT_GT(fakeview::Last().closeAll, closeAllBefore);  // the new browser is closed too
  ASSERT_FALSE(popup.isNull());
  BrowserClosed(fresh);
  EXPECT_TRUE(popup.isNull());
}

TEST_F(PopupWindow, ASecondCloseWhileClosingDestroysTheNativeWindow) {
  CefView* view = popup->mainView();
  popup->close();
  fakeview::Last().closing = true;
  popup->close();
  Pump();
  EXPECT_EQ(LogCount("CefPopupBrowserWindow:close second time"), 1u);
  ASSERT_FALSE(popup.isNull());
  fakeview::Last().closing = false;
  BrowserClosed(view);
  EXPECT_TRUE(popup.isNull());
}

}  // namespace
