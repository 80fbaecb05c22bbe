// Connecting to the X server. A busy server now and then resets or refuses a new
// connection (EAGAIN, ECONNRESET), so the connection is retried a few times with a short
// back-off before the caller is told there is no display.
#pragma once

typedef struct _XDisplay Display;

namespace plat {

// A new connection to the display named by DISPLAY, or null when DISPLAY is unset or the
// server cannot be reached. The caller closes it with XCloseDisplay.
Display* OpenXDisplay();

}  // namespace plat
