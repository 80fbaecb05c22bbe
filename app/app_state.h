// Process-wide state of the main program's start-up and shutdown. GUI thread only.
#pragma once

// Set when a page asked for its cache to be cleared: after the windows have closed, the
// program starts itself again in its cache-clearing mode.
extern bool relaunchWithClearCache;

// Closes every top-level window of the program, the active modal one first, as
// QApplication::closeAllWindows does, but passing over the browsers' own windows: those are
// top-level widgets embedded below a view on the X server, which refuse to close that way,
// and Qt's version stops at the first refusal, leaving the main window open.
void closeAllWindows();
