/*
 * Checks how WindowHandler gives a plain QWidget its own caption, resize edges, shadow and
 * buttons. The first tests pass fixed rectangles, sizes and ratios to static functions and compare
 * the results with tables. The later ones attach a handler to a real widget, send it synthetic
 * mouse events or grab its picture, and read the state back from the widget and the handler. The
 * handler changes the window it is given, so size, layout and margins are set in a deliberate
 * order around its construction and init(), and no window is shared between tests.
 */
#include "app/window_handler.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>

#include "app/dialogs/group_push_button.h"

namespace {

using WH = WindowHandler;

// One row of the hit-test table. The name is printed when a check fails, because the numbers alone
// would not tell which row it was.
struct HitCase {
  const char* name;
  QPoint pos;  // relative to the frame's top-left
  // Rows with 8 expect resize edges and rows with 0 expect none: the same point (3, 3) is the
  // top-left corner in the first case and caption in the second.
  int frameFlags;
  // Measured from the frame's top. With 0 there is no caption band at all, so even (3, 3) counts
  // as client.
  int captionBottom;
  bool shadow;
  int expectedArea;
  int expectedCode;
};

// The rows pin both sides of each limit. An edge is 8 pixels deep: x = 7 is still the left edge
// and x = 8 is not, while on the right x = 792 is the first edge column, 7 away from the last
// column, 799. Corners win over edges, and edges win over the caption. A shadow moves the
// caption's end from 40 to 45, so y = 43 changes from client to caption and y = 45 is client
// again.
TEST(WindowHandlerHitTest, FollowsTheAreaTableAt800x600) {
  const QRect frame(100, 50, 800, 600);
  const HitCase cases[] = {
      {"top-left corner", {3, 3}, 8, 40, false, WH::kTopLeft, 13},
      {"top edge", {400, 3}, 8, 40, false, WH::kTop, 12},
      {"top-right corner", {796, 7}, 8, 40, false, WH::kTopRight, 14},
      {"left edge", {7, 300}, 8, 40, false, WH::kLeft, 10},
      {"right edge", {792, 300}, 8, 40, false, WH::kRight, 11},
      {"bottom 7 from the edge", {100, 592}, 8, 40, false, WH::kBottom, 15},
      {"bottom-left corner", {0, 599}, 8, 40, false, WH::kBottomLeft, 16},
      {"bottom-right corner", {799, 599}, 8, 40, false, WH::kBottomRight, 17},
      {"8 from the left is no edge: caption", {8, 20}, 8, 40, false, WH::kCaption, 2},
      {"8 from the left is no edge: client", {8, 100}, 8, 40, false, WH::kClient, 1},
      {"8 from the top is no edge", {400, 8}, 8, 40, false, WH::kCaption, 2},
      {"dialog corner is no edge", {3, 3}, 0, 40, false, WH::kCaption, 2},
      {"dialog without caption layout", {3, 3}, 0, 0, false, WH::kClient, 1},
      {"dialog right edge is client below caption", {796, 300}, 0, 40, false, WH::kClient, 1},
      {"caption band ends at its bottom", {400, 39}, 8, 40, false, WH::kCaption, 2},
      {"below the band without shadow", {400, 43}, 8, 40, false, WH::kClient, 1},
      {"shadow widens the band by 5", {400, 43}, 8, 40, true, WH::kCaption, 2},
      {"shadow band ends at bottom + 5", {400, 45}, 8, 40, true, WH::kClient, 1},
  };
  for (const HitCase& c : cases) {
    // The frame starts at (100, 50), so the row's (3, 3) is tested as (103, 53). A calculation
    // that forgot to subtract the frame's origin would fail here.
    const int area =
        WH::hitTestArea(frame, frame.topLeft() + c.pos, c.frameFlags, c.captionBottom, c.shadow);
    EXPECT_EQ(area, c.expectedArea) << c.name;
    EXPECT_EQ(WH::hitTestCode(area), c.expectedCode) << c.name;
  }
  // None of the rows above yields kNowhere, so its code is checked separately.
  EXPECT_EQ(WH::hitTestCode(WH::kNowhere), 0);
}

// Opposite corners share a cursor because they resize along the same diagonal. Caption and client
// must give an empty edge set and the arrow, so that nothing there looks or acts resizable.
TEST(WindowHandlerHitTest, EdgesMapToResizeEdgesAndCursors) {
  const struct {
    int area;
    Qt::Edges edges;
    Qt::CursorShape cursor;
  } cases[] = {
      {WH::kLeft, Qt::LeftEdge, Qt::SizeHorCursor},
      {WH::kRight, Qt::RightEdge, Qt::SizeHorCursor},
      {WH::kTop, Qt::TopEdge, Qt::SizeVerCursor},
      {WH::kBottom, Qt::BottomEdge, Qt::SizeVerCursor},
      {WH::kTopLeft, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
      {WH::kBottomRight, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
      {WH::kTopRight, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
      {WH::kBottomLeft, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
      {WH::kCaption, Qt::Edges(), Qt::ArrowCursor},
      {WH::kClient, Qt::Edges(), Qt::ArrowCursor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WH::resizeEdges(c.area), c.edges) << c.area;
    EXPECT_EQ(WH::cursorForArea(c.area), c.cursor) << c.area;
  }
}

// The minimum grows with the ratio: 800x600 at 1.5 is 1200x900. The maximum is the available area
// scaled the same way, 1920x1040 at 1.5 being 2880x1560, but at 2.0 the expected 3839x2079 is one
// less than the product in each direction.
TEST(WindowHandlerMinMax, ScalesTheMinimumAndTheAvailableArea) {
  const struct {
    double ratio;
    QSize minTrack;
    QSize maxTrack;
  } cases[] = {
      {1.0, {800, 600}, {1920, 1040}},
      {1.5, {1200, 900}, {2880, 1560}},
      {2.0, {1600, 1200}, {3839, 2079}},
  };
  for (const auto& c : cases) {
    const WH::MinMaxInfo info = WH::minMaxInfo(QRect(0, 0, 1920, 1040), QSize(800, 600), c.ratio);
    EXPECT_EQ(info.minTrackSize, c.minTrack) << c.ratio;
    EXPECT_EQ(info.maxPosition, QPoint(0, 0)) << c.ratio;
    EXPECT_EQ(info.maxTrackSize, c.maxTrack) << c.ratio;
  }
}

// A main-window-like frameless window: caption row with left and right button layouts.
struct CaptionWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>(
      nullptr,
      Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  // The raw pointers stay valid only while the window lives: the layouts and the line edit belong
  // to it through Qt's parent ownership.
  QVBoxLayout* root = nullptr;
  QHBoxLayout* caption = nullptr;
  QLineEdit* edit = nullptr;
  WindowHandler* handler = nullptr;

  explicit CaptionWindow(bool shadow) {
    // Set before the handler exists, because the shadow test expects the handler to enlarge
    // exactly this size.
    window->resize(800, 600);
    root = new QVBoxLayout(window.get());
    // With no margins the caption row starts at the window's very top, so points such as (300, 10)
    // fall into it.
    root->setContentsMargins(0, 0, 0, 0);
    caption = new QHBoxLayout();
    auto* left = new QHBoxLayout();
    auto* right = new QHBoxLayout();
    edit = new QLineEdit(window.get());
    caption->addLayout(left);
    // Leaves a gap to the left of the line edit. The tests use (300, 10) in that gap as a caption
    // point with no control under it.
    caption->addStretch();
    caption->addWidget(edit);
    caption->addLayout(right);
    root->addLayout(caption);
    // Takes up the remaining height, which keeps the caption row at the top and makes (400, 300)
    // client area.
    root->addStretch();
    handler = new WindowHandler(window.get(), root, caption, left, right, shadow);
    handler->init(WH::kFrameResizable, false);
  }
  // The position away from the origin makes local and screen coordinates differ, so mixing them up
  // shows. The events queued by showing are delivered before a test reads any state.
  void show() {
    window->move(100, 50);
    window->show();
    QApplication::processEvents();
  }
  // hitTest() takes screen coordinates, while the tests think in window coordinates.
  QPoint global(QPoint local) const { return window->mapToGlobal(local); }
};

TEST(WindowHandlerWindow, CreatesCaptionButtonsAndRelaysClicks) {
  CaptionWindow w(false);
  for (CGroupPushButton* b : {w.handler->minButton(), w.handler->maxButton(),
                              w.handler->restoreButton(), w.handler->closeButton()}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size(), QSize(24, 24));
  }
  // The fixture did not ask for this flag, so it can only come from the handler.
  EXPECT_TRUE(w.window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w.handler->restoreButton()->isHidden());
  // The spies must be connected before the clicks, since they record only what is emitted
  // afterwards.
  QSignalSpy max(w.handler, &WindowHandler::maxClicked);
  QSignalSpy close(w.handler, &WindowHandler::closeClicked);
  w.show();
  QTest::mouseClick(w.handler->maxButton(), Qt::LeftButton);
  QTest::mouseClick(w.handler->closeButton(), Qt::LeftButton);
  EXPECT_EQ(max.count(), 1);
  EXPECT_EQ(close.count(), 1);
}

// A false result from hitTest() means that the point belongs to a child control, which must keep
// receiving its own clicks instead of starting a window drag.
TEST(WindowHandlerWindow, ControlsInTheCaptionAreLeftToTheWindow) {
  CaptionWindow w(false);
  w.show();
  // With a caption bottom of 0 the point (300, 10) would be client, and the caption check below
  // would fail for a misleading reason.
  ASSERT_GT(w.handler->captionBottom(), 0);
  int area = -1;
  // geometry() is relative to the parent widget, and layouts are not widgets, so this centre is
  // already in window coordinates.
  const QPoint onButton = w.handler->closeButton()->geometry().center();
  EXPECT_FALSE(w.handler->hitTest(w.global(onButton), &area));
  EXPECT_FALSE(w.handler->hitTest(w.global(w.edit->geometry().center()), &area));
  ASSERT_TRUE(w.handler->hitTest(w.global(QPoint(300, 10)), &area));
  EXPECT_EQ(area, WH::kCaption);
  // The handler also keeps the area of the last hit, besides writing it to the out parameter.
  EXPECT_EQ(w.handler->hitArea(), WH::kCaption);
  ASSERT_TRUE(w.handler->hitTest(w.global(QPoint(3, 3)), &area));
  EXPECT_EQ(area, WH::kTopLeft);
  ASSERT_TRUE(w.handler->hitTest(w.global(QPoint(400, 300)), &area));
  EXPECT_EQ(area, WH::kClient);
}

TEST(WindowHandlerWindow, CaptionDoubleClickMaximisesAndSwapsTheButtons) {
  CaptionWindow w(false);
  w.show();
  // Sends the event straight to the window, with no press or release around it, then lets the
  // resulting state change arrive, which is what swaps the buttons.
  auto dblClick = [&](QPoint local) {
    QMouseEvent event(QEvent::MouseButtonDblClick, local, local, w.global(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.window.get(), &event);
    QApplication::processEvents();
  };
  dblClick(QPoint(400, 300));  // client area: nothing
  EXPECT_FALSE(w.window->isMaximized());
  dblClick(QPoint(300, 10));
  EXPECT_TRUE(w.window->isMaximized());
  EXPECT_TRUE(w.handler->maxButton()->isHidden());
  EXPECT_FALSE(w.handler->restoreButton()->isHidden());
  // The same point is still caption in the maximised window, so the second double click restores
  // it.
  dblClick(QPoint(300, 10));
  EXPECT_FALSE(w.window->isMaximized());
  EXPECT_FALSE(w.handler->maxButton()->isHidden());
  EXPECT_TRUE(w.handler->restoreButton()->isHidden());
}

TEST(WindowHandlerWindow, EdgeHoverSetsResizeCursors) {
  CaptionWindow w(false);
  w.show();
  // A move with no button held is a plain hover. sendEvent() returns after the handling, so the
  // cursor can be read at once.
  auto move = [&](QPoint local) {
    QMouseEvent event(QEvent::MouseMove, local, local, w.global(local), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.window.get(), &event);
    return w.window->cursor().shape();
  };
  // In the 800x600 window both 796 and 596 lie within 8 pixels of the far edges, hence the
  // bottom-right corner. The last move checks that leaving an edge brings the arrow back.
  EXPECT_EQ(move(QPoint(796, 596)), Qt::SizeFDiagCursor);
  EXPECT_EQ(move(QPoint(2, 300)), Qt::SizeHorCursor);
  EXPECT_EQ(move(QPoint(400, 300)), Qt::ArrowCursor);
}

// A shadow takes 5 pixels on each side: 800 + 5 + 5 = 810 and 600 + 5 + 5 = 610. This holds before
// the window is shown.
TEST(WindowHandlerWindow, ShadowGrowsTheWindowAndMargins) {
  CaptionWindow w(true);
  EXPECT_EQ(w.window->size(), QSize(810, 610));
  EXPECT_EQ(w.root->contentsMargins(), QMargins(5, 5, 5, 5));
  EXPECT_TRUE(w.window->testAttribute(Qt::WA_TranslucentBackground));
}

TEST(WindowHandlerWindow, ShownWindowGetsMinimumSizeAndAccent) {
  CaptionWindow w(false);
  // Both values are set after init(), so the checks below see what happens on showing: the minimum
  // reaches the native window and the contents margins are cleared.
  w.window->setMinimumSize(640, 480);
  w.window->setContentsMargins(3, 3, 3, 3);
  w.show();
  // The native window exists only once the widget has been shown.
  ASSERT_NE(w.window->windowHandle(), nullptr);
  EXPECT_EQ(w.window->windowHandle()->minimumSize(), QSize(640, 480));
  EXPECT_EQ(w.window->contentsMargins(), QMargins());
  EXPECT_EQ(WindowHandler::accentColor(), QColor("#005BA3"));
}

TEST(WindowHandlerDialog, FloatingCloseButtonSitsTopRight) {
  QWidget dialog;
  dialog.resize(400, 300);
  auto* root = new QVBoxLayout(&dialog);
  auto* handler = new WindowHandler(&dialog, root, 2);
  handler->init(0, false);
  ASSERT_NE(handler->closeButton(), nullptr);
  // The button keeps 10 pixels from the top and right: 400 - 24 - 10 = 366.
  EXPECT_EQ(handler->closeButton()->pos(), QPoint(400 - 24 - 10, 10));
  EXPECT_EQ(handler->maxButton(), nullptr);
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
  int area = -1;
  dialog.move(0, 0);
  ASSERT_TRUE(handler->hitTest(dialog.mapToGlobal(QPoint(2, 2)), &area));
  // Frame flags of 0 give no resize edges and this constructor gets no caption layout, so even (2,
  // 2) is client.
  EXPECT_EQ(area, WH::kClient);
}

}  // namespace

namespace {

// A window that paints itself through its handler, as the main window and the dialogs do.
class PaintedWindow : public QWidget {
 public:
  // init() is not called: painting is tested on its own. The 20-pixel margins replace whatever the
  // constructor left, and the shadow checks depend on them.
  explicit PaintedWindow(bool frame) : frame_(frame) {
    resize(200, 100);
    auto* root = new QVBoxLayout(this);
    handler = new WindowHandler(this, root, 0);
    root->setContentsMargins(20, 20, 20, 20);
  }
  WindowHandler* handler = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (frame_)
      handler->paintFrame(event);
    else
      handler->paintShadow(event);
  }

 private:
  bool frame_;
};

// grab() paints the widget without showing it, so the window is never active and the border takes
// its inactive colour.
TEST(WindowHandlerPaint, InactiveFrameIsGrayAroundWhite) {
  PaintedWindow window(true);
  const QImage image = window.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 50), QColor(Qt::gray));
  EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::white));
}

TEST(WindowHandlerPaint, ShadowFillsTheMarginsAndKeepsItsCache) {
  PaintedWindow window(false);
  // Without this the grab would start from an opaque background, and alpha could not tell shaded
  // pixels from clear ones.
  window.setAttribute(Qt::WA_TranslucentBackground);
  // The shadow pixmap is made by the first paint, not by the constructor.
  EXPECT_EQ(window.handler->shadowCache(), nullptr);
  const QImage image = window.grab().toImage();
  // The shadow is drawn from the top margin down: its corner is shaded, the band above
  // it and the middle are clear.
  struct Case {
    int x, y;
    bool shaded;
  };
  const Case cases[] = {
      {9, 25, true},    // the top-left corner
      {9, 5, false},    // above the top margin
      {5, 60, true},    // mid left edge
      {90, 25, true},   // mid top edge
      {90, 60, false},  // the centre
      {25, 60, false},  // the centre, beside the left edge
      {100, 50, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image.pixelColor(c.x, c.y).alpha() > 0, c.shaded) << c.x << "," << c.y;
  // The scaled shadow is made once per size: another paint at this size draws the same
  // pixmap, a new size makes a new one of that size.
  ASSERT_NE(window.handler->shadowCache(), nullptr);
  // A pixmap made anew gets a new key, so an equal key proves that the cached one was reused.
  const qint64 first = window.handler->shadowCache()->cacheKey();
  // The cached shadow is 20 less than the window in each direction: 200x100 gives 180x80, and
  // 240x120 below gives 220x100.
  EXPECT_EQ(window.handler->shadowCache()->size(), QSize(180, 80));
  window.grab();
  EXPECT_EQ(window.handler->shadowCache()->cacheKey(), first);
  window.resize(240, 120);
  window.grab();
  EXPECT_NE(window.handler->shadowCache()->cacheKey(), first);
  EXPECT_EQ(window.handler->shadowCache()->size(), QSize(220, 100));
}

}  // namespace
