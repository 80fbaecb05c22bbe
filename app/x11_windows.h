// The main program's dealings with other top-level windows through the X server: finding a
// running instance's window by its title, reading its owner and bringing it to the front,
// and keeping a window above the others for full screen. Each call opens its own short
// connection, so it works before the program's GUI exists and from any thread. Without a
// display every call finds nothing and changes nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace x11windows {

// Every window whose title (_NET_WM_NAME, else WM_NAME) is exactly |title|: the whole tree
// below the root, unmapped windows included, then the window manager's client list.
// Each window once.
std::vector<unsigned long> FindWindowsByTitle(const std::string& title);

// The owning process from _NET_WM_PID; 0 when the window has none.
pid_t WindowPid(unsigned long window);

// Maps and raises the window and asks the window manager to activate it (which also
// restores a minimised window). False when the window is gone.
bool ActivateWindow(unsigned long window);

// Adds or removes _NET_WM_STATE_ABOVE through the window manager.
bool SetKeepAbove(unsigned long window, bool above);

// The window manager's active window (_NET_ACTIVE_WINDOW); 0 when it names none.
unsigned long ActiveWindow();

}  // namespace x11windows

namespace x11windows {

// Whether a compositing manager owns the screen's _NET_WM_CM_S<n> selection (window
// shadows and translucency need one).
bool CompositorRunning();

}  // namespace x11windows

namespace x11windows {

// Gives the X input focus to a window that the window manager does not manage (a window
// embedded below another one), so that the keys go to it.
bool FocusEmbeddedWindow(unsigned long window);

}  // namespace x11windows
