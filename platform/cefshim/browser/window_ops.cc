/*
 * Moves, shows, detaches and tests windows given only by handle. A handle that belongs to a widget
 * of this process is handled through Qt, so Qt's own state stays in step; other handles go to the
 * X server over one shared connection. X requests are asynchronous, so each X path sets an
 * ErrorTrap first, issues its request and then asks Failed() for the outcome.
 */
#include "include/cefshim/window_ops.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <mutex>

#include "base/os/x_display.h"

// Last: Xlib defines macros (Bool, Status, None) that Qt's headers must not see.
#include <X11/Xlib.h>

namespace cefshim {
namespace {

// One connection for the process, opened on first use; a failed attempt is tried again on
// the next call rather than leaving the process without one.
Display* XDisplay() {
  // Makes simultaneous first callers share one connection instead of opening one each.
  static std::mutex lock;
  static Display* display = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (!display)
    display = plat::OpenXDisplay();
  return display;
}

// Xlib reports a vanished window through the error handler; the trap turns that into a
// failed call.
int g_trapped_error = 0;
// Replaces Xlib's default handler, which would end the process.
int TrapError(Display*, XErrorEvent* event) {
  g_trapped_error = event->error_code;
  return 0;
}

// The error handler is global to the process, so the destructor puts the previous one back.
class ErrorTrap {
 public:
  ErrorTrap() {
    g_trapped_error = 0;
    previous_ = XSetErrorHandler(TrapError);
  }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  // Waits for the server's answer; true when the calls failed.
  bool Failed(Display* display) {
    // Sends the buffered requests and waits until the server has processed them; without it an
    // error could arrive after the check.
    XSync(display, False);
    return g_trapped_error != 0;
  }

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

QWidget* OwnWidget(CefWindowHandle window) {
  return window ? QWidget::find(static_cast<WId>(window)) : nullptr;
}

// Converts device pixels to Qt's logical ones, rounding to the nearest: 300 at ratio 1.5 gives
// 200, and 101 at ratio 2 gives 51.
int Scaled(int v, qreal ratio) {
  return static_cast<int>(std::lround(v / ratio));
}

}  // namespace

bool MoveWindow(CefWindowHandle window, int x, int y, int width, int height) {
  if (QWidget* widget = OwnWidget(window)) {
    // A child's geometry is in its parent's coordinates, so the parent's ratio applies.
    QWidget* parent = widget->parentWidget();
    const qreal ratio = parent ? parent->devicePixelRatioF() : widget->devicePixelRatioF();
    widget->setGeometry(Scaled(x, ratio), Scaled(y, ratio), Scaled(width, ratio),
                        Scaled(height, ratio));
    return true;
  }
  Display* display = XDisplay();
  // X refuses empty sizes, and a negative one would turn huge in the unsigned casts below.
  if (!display || !window || width <= 0 || height <= 0)
    return false;
  ErrorTrap trap;
  XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  return !trap.Failed(display);
}

bool ShowWindow(CefWindowHandle window, bool show) {
  if (QWidget* widget = OwnWidget(window)) {
    widget->setVisible(show);
    return true;
  }
  Display* display = XDisplay();
  if (!display || !window)
    return false;
  ErrorTrap trap;
  if (show)
    XMapWindow(display, window);
  else
    XUnmapWindow(display, window);
  return !trap.Failed(display);
}

// Returns the former parent, or 0 if there was none or the call failed.
CefWindowHandle DetachWindow(CefWindowHandle window) {
  if (QWidget* widget = OwnWidget(window)) {
    CefWindowHandle old = 0;
    if (QWidget* parent = widget->parentWidget()) {
      old = static_cast<CefWindowHandle>(parent->winId());
      // setParent() hides the widget, so its visibility is read first and restored after.
      const bool visible = widget->isVisible();
      widget->setParent(nullptr);
      widget->setVisible(visible);
    } else if (widget->windowHandle() && widget->windowHandle()->parent()) {
      old = static_cast<CefWindowHandle>(widget->windowHandle()->parent()->winId());
      widget->windowHandle()->setParent(nullptr);
    }
    return old;
  }
  Display* display = XDisplay();
  if (!display || !window)
    return 0;
  ErrorTrap trap;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count) || trap.Failed(display))
    return 0;
  if (children)
    XFree(children);
  // A child of the root window is already top-level.
  if (parent == root)
    return 0;
  XReparentWindow(display, window, root, 0, 0);
  return trap.Failed(display) ? 0 : static_cast<CefWindowHandle>(parent);
}

bool IsWindow(CefWindowHandle window) {
  if (!window)
    return false;
  if (OwnWidget(window))
    return true;
  Display* display = XDisplay();
  if (!display)
    return false;
  ErrorTrap trap;
  XWindowAttributes attributes;
  const Status ok = XGetWindowAttributes(display, window, &attributes);
  return !trap.Failed(display) && ok != 0;
}

}  // namespace cefshim
