// Process-wide state of the main program's start-up and shutdown. GUI thread only.
#pragma once

// Set when a page asked for its cache to be cleared: after the windows have closed, the
// program starts itself again in its cache-clearing mode.
extern bool relaunchWithClearCache;
