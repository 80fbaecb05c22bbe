/*
 * Answers window questions and sends window requests through Xlib, each public function on a
 * display connection it opens and closes itself. The property readers go through Property, which
 * turns a raw X property into bytes for Title, WindowList and WindowPid; FindWindowsByTitle joins
 * a walk of the window tree with the window manager's own list. The requests to the window manager
 * share ActOnWindow, which checks the window, sends and syncs. Where a window is read or changed,
 * an ErrorScope is declared after the display, so it is destroyed first and the earlier handler is
 * back before the connection closes.
 */
#include "app/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

#include "base/os/x_display.h"

namespace x11windows {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window that disappears while it is being read makes Xlib report BadWindow; the reads
// here treat that as "nothing there" instead of ending the program.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// Installs IgnoreErrors for its lifetime, then puts the earlier handler back. Xlib keeps one
// handler for the whole process, not one per connection, so nested scopes must end in the reverse
// order of their start.
class ErrorScope {
 public:
  ErrorScope() : previous_(XSetErrorHandler(IgnoreErrors)) {}
  ~ErrorScope() { XSetErrorHandler(previous_); }

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

// The property's items (of |format| bits each); empty when missing.
std::vector<unsigned char> Property(Display* display,
                                    Window window,
                                    const char* name,
                                    Atom type,
                                    int* format_out,
                                    unsigned long* count_out) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, name, False);
  std::vector<unsigned char> bytes;
  // The length limit counts 32-bit units, so at most 256 KiB are read and a longer property is cut
  // there.
  if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actual_type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so three window
    // ids take 24 bytes here, not 12.
    const size_t item = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bytes.assign(data, data + count * item);
  }
  if (data)
    XFree(data);
  *format_out = format;
  *count_out = count;
  return bytes;
}

// A _NET_WM_NAME that is missing, empty or of another type leads to the older WM_NAME; a window
// with neither gives an empty string.
std::string Title(Display* display, Window window) {
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> name = Property(
      display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), &format, &count);
  if (format == 8 && !name.empty())
    return std::string(name.begin(), name.end());
  char* legacy = nullptr;
  std::string text;
  if (XFetchName(display, window, &legacy) && legacy)
    text = legacy;
  if (legacy)
    XFree(legacy);
  return text;
}

// Adds the windows below |window| depth first, each child before its own children; |window| itself
// is not added. A window that vanishes meanwhile fails XQueryTree, which ends only its own branch.
void Walk(Display* display, Window window, std::vector<Window>* all) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count))
    return;
  for (unsigned int i = 0; i < count; ++i) {
    all->push_back(children[i]);
    Walk(display, children[i], all);
  }
  if (children)
    XFree(children);
}

std::vector<Window> WindowList(Display* display, Window root, const char* name) {
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> bytes = Property(display, root, name, XA_WINDOW, &format, &count);
  std::vector<Window> windows;
  // The bytes are read back as longs, matching how Property stored them; a missing property leaves
  // the format at 0 and so gives an empty list.
  if (format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(bytes.data());
    windows.assign(items, items + count);
  }
  return windows;
}

// The event goes to the root window while its window field names the target; the substructure
// masks bring it to the window manager, which listens for them there. True does not mean that the
// manager obeyed.
bool SendRootMessage(Display* display, Window window, const char* type, long l0, long l1, long l2) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  return XSendEvent(display, DefaultRootWindow(display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
}

bool Exists(Display* display, Window window) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display, window, &attributes) != 0;
}

// Runs |act| on a new display connection when |window| exists, with X errors caught, then
// waits for the server to take the requests; false when there is no display or no window.
template <typename Act>
bool ActOnWindow(unsigned long window, const Act& act) {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return false;
  ErrorScope errors;
  if (!Exists(display.get(), window))
    return false;
  act(display.get());
  // Errors come back asynchronously: without this wait, those of |act| could arrive once the
  // earlier handler is back, and Xlib's default handler ends the program.
  XSync(display.get(), False);
  return true;
}

}  // namespace

std::vector<unsigned long> FindWindowsByTitle(const std::string& title) {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return {};
  ErrorScope errors;
  const Window root = DefaultRootWindow(display.get());
  std::vector<Window> all;
  Walk(display.get(), root, &all);
  for (Window client : WindowList(display.get(), root, "_NET_CLIENT_LIST"))
    all.push_back(client);
  std::vector<unsigned long> found;
  for (Window window : all) {
    // A managed window can come from both the walk and the client list; the first match stays, so
    // results keep the order of the walk.
    if (std::find(found.begin(), found.end(), window) != found.end())
      continue;
    if (Title(display.get(), window) == title)
      found.push_back(window);
  }
  return found;
}

pid_t WindowPid(unsigned long window) {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return 0;
  ErrorScope errors;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> bytes =
      Property(display.get(), window, "_NET_WM_PID", XA_CARDINAL, &format, &count);
  // The format alone is not enough: a property of another type reports its real format but no
  // items.
  if (format != 32 || count < 1)
    return 0;
  return static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(bytes.data()));
}

bool ActivateWindow(unsigned long window) {
  return ActOnWindow(window, [window](Display* display) {
    XMapRaised(display, window);
    // Source 2 (a pager): the window manager honours the request without focus-stealing
    // rules, which is what a user's second start asks for.
    SendRootMessage(display, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
  });
}

bool SetKeepAbove(unsigned long window, bool above) {
  return ActOnWindow(window, [window, above](Display* display) {
    const long action = above ? 1 : 0;  // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
    SendRootMessage(display, window, "_NET_WM_STATE", action,
                    static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False)), 0);
  });
}

unsigned long ActiveWindow() {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return 0;
  ErrorScope errors;
  std::vector<Window> active =
      WindowList(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW");
  // A stored id of 0 and a missing property both come out as 0.
  return active.empty() ? 0 : active.front();
}

}  // namespace x11windows

namespace x11windows {

bool CompositorRunning() {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return false;
  // Screen 0 gives "_NET_WM_CM_S0"; a selection without an owner reads as 0.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
  return XGetSelectionOwner(display.get(), XInternAtom(display.get(), name.c_str(), False)) != 0;
}

}  // namespace x11windows

namespace x11windows {

bool FocusEmbeddedWindow(unsigned long window) {
  DisplayPtr display(plat::OpenXDisplay());
  if (!display)
    return false;
  ErrorScope errors;
  XWindowAttributes attributes;
  // XSetInputFocus raises BadMatch for a window that is not viewable, and a mapped window below an
  // unmapped parent is not viewable either.
  if (!XGetWindowAttributes(display.get(), window, &attributes) ||
      attributes.map_state != IsViewable) {
    return false;
  }
  // If the window stops being viewable later, the server moves the focus to its closest viewable
  // ancestor.
  XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
  XSync(display.get(), False);
  return true;
}

}  // namespace x11windows
