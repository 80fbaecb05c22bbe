/*
 * Starts from the size of the whole default screen and replaces it with the window manager's
 * figures only when they arrive in the expected form, so a step that fails leaves the earlier
 * answer standing.
 */
#include "base/os/work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "base/os/x_display.h"

namespace plat {

WorkArea PrimaryWorkArea() {
  WorkArea area;
  Display* display = OpenXDisplay();
  if (!display)
    return area;
  int screen = DefaultScreen(display);
  area.width = DisplayWidth(display, screen);
  area.height = DisplayHeight(display, screen);
  // True looks the atom up without creating it; None means that nothing on this server has used
  // the name.
  Atom workarea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workarea != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, RootWindow(display, screen), workarea, 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data) == Success &&
        data) {
      // Format-32 properties come back as an array of long.
      if (type == XA_CARDINAL && format == 32 && count >= 4) {
        const long* values = reinterpret_cast<const long*>(data);
        // The four values are x, y, width and height.
        area.width = static_cast<int>(values[2]);
        area.height = static_cast<int>(values[3]);
      }
      XFree(data);
    }
  }
  XCloseDisplay(display);
  return area;
}

}  // namespace plat
