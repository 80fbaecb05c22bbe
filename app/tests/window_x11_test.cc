// The frameless window under a real window manager: drags, resizes and the maximised
// state, driven with xdotool and read back with xprop. Runs under with-x11.sh.
#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/dialogs/group_push_button.h"
#include "app/window_handler.h"

namespace {

QApplication* g_app = nullptr;

// Creates the application when the test run starts rather than during static initialisation, and
// destroys it after the last test, when no test window is left.
class X11Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they must outlive this function; hence
    // static.
    static int argc = 1;
    static char name[] = "app_window_x11_test";
    static char* argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
  }
  void TearDown() override { delete g_app; }
};

// Registered during static initialisation, before the run starts. googletest takes ownership of
// the environment, so it must not be deleted here; the variable exists only for the call's side
// effect.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new X11Environment);

// Runs the event loop for the whole time, even when nothing is pending, so that answers from the
// window manager are handled as they arrive.
void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The condition is tested before the clock, so it is checked at least once, and once more after
// the last events before giving up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// One xdotool step, then time for the window and the window manager to answer.
void Xdo(const QStringList& args) {
  // execute() blocks until xdotool ends, and no Qt events run meanwhile; the pump afterwards
  // catches up. A failed assertion leaves only this function, and the calling test goes on.
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
  Pump(150);
}

// Asks the X server rather than Qt, which shows what the window manager really set. If xprop gives
// no output the result is empty, and the callers' contains() checks are false.
QString NetWmState(QWidget* window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                        QStringLiteral("_NET_WM_STATE")});
  xprop.waitForFinished(5000);
  return QString::fromUtf8(xprop.readAllStandardOutput());
}

// A main-window-like frameless window with a 40-pixel caption.
struct Window {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>(
      nullptr,
      Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  WindowHandler* handler = nullptr;

  Window() {
    auto* root = new QVBoxLayout(window.get());
    root->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QHBoxLayout();
    auto* left = new QHBoxLayout();
    auto* right = new QHBoxLayout();
    auto* bar = new QWidget(window.get());
    // This plain widget fixes the caption's height and fills its width, so the tests can grab the
    // caption at (300, 20).
    bar->setFixedHeight(40);
    caption->addLayout(left);
    caption->addWidget(bar, 1);
    caption->addLayout(right);
    root->addLayout(caption);
    root->addStretch();
    window->setMinimumSize(400, 300);
    handler = new WindowHandler(window.get(), root, caption, left, right, false);
    handler->init(WindowHandler::kFrameResizable, false);
    window->setGeometry(200, 150, 800, 600);
    window->show();
    PumpUntil([this] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5000);
    // An exposed window may still be placed by the window manager; screen coordinates taken too
    // early would miss it.
    Pump(300);
  }
  QPoint at(int x, int y) const { return window->mapToGlobal(QPoint(x, y)); }
};

// Moves in four separate steps so that the press is handled before the motion and the drag is seen
// as continuous.
void Drag(QPoint from, QPoint by) {
  Xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
  Xdo({"mousedown", "1"});
  for (int step = 1; step <= 4; ++step) {
    // Multiplying before dividing makes the last step land exactly on from + by: for 80 the
    // offsets are 20, 40, 60 and 80.
    const QPoint p = from + by * step / 4;
    Xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
  }
  Xdo({"mouseup", "1"});
  Pump(300);
}

TEST(FramelessWindowX11, CaptionDragMovesTheWindow) {
  Window w;
  const QPoint before = w.window->pos();
  Drag(w.at(300, 20), QPoint(150, 80));
  EXPECT_TRUE(PumpUntil([&] { return w.window->pos() != before; }, 3000));
  EXPECT_NEAR(w.window->pos().x() - before.x(), 150, 10);
  EXPECT_NEAR(w.window->pos().y() - before.y(), 80, 10);
  // An unchanged size shows that the caption drag moved the window and did not resize it.
  EXPECT_EQ(w.window->size(), QSize(800, 600));
}

TEST(FramelessWindowX11, EdgeDragResizesTheWindow) {
  Window w;
  // (797, 597) lies in the bottom-right corner of the 800x600 window, so both sizes follow the
  // pointer: 800 + 100 and 600 + 60.
  Drag(w.at(797, 597), QPoint(100, 60));
  EXPECT_TRUE(PumpUntil([&] { return w.window->width() > 800; }, 3000));
  EXPECT_NEAR(w.window->width(), 900, 10);
  EXPECT_NEAR(w.window->height(), 660, 10);
}

TEST(FramelessWindowX11, CaptionDoubleClickMaximisesAndSwapsTheMaxButton) {
  Window w;
  const QPoint p = w.at(300, 20);
  Xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
  // One xdotool call makes both clicks 80 ms apart, close enough for Qt to join them into a double
  // click.
  Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(PumpUntil([&] { return w.window->isMaximized(); }, 3000));
  // Qt's own state is checked first, then the window manager's, which can arrive later. Each round
  // of the poll starts a new xprop.
  ASSERT_TRUE(PumpUntil(
      [&] { return NetWmState(w.window.get()).contains("_NET_WM_STATE_MAXIMIZED_VERT"); }, 3000))
      << NetWmState(w.window.get()).toStdString();
  EXPECT_TRUE(NetWmState(w.window.get()).contains("_NET_WM_STATE_MAXIMIZED_HORZ"));
  EXPECT_TRUE(w.handler->maxButton()->isHidden());
  EXPECT_FALSE(w.handler->restoreButton()->isHidden());
}

}  // namespace
