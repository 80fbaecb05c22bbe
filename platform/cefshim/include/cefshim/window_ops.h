// Window-handle operations on X11 window ids, as the browser host applies them to a
// browser's window (CefBrowserHost::GetWindowHandle) and its parent. A browser window of
// this process is moved through Qt, so the page's geometry and viewport follow; any other
// id goes through Xlib, where a window that no longer exists is a failure, not an error.
// UI thread only.
#pragma once

#include "include/internal/cef_types.h"

namespace cefshim {

// Position and size in device pixels, relative to the parent (divided by the parent's
// device pixel ratio, rounded, for windows of this process). False for an unknown window.
bool MoveWindow(CefWindowHandle window, int x, int y, int width, int height);
bool ShowWindow(CefWindowHandle window, bool show);
// Makes the window a top-level window; answers its old parent, 0 when it had none or the
// window is unknown.
CefWindowHandle DetachWindow(CefWindowHandle window);
bool IsWindow(CefWindowHandle window);

// The QEvent type the layer posts to the top-level widget holding a browser when the user
// clicks inside that browser (the parent's notice of a click in a child window). Exported
// by libPageCore, so that the program's windows compare against the same registered type.
__attribute__((visibility("default"))) int BrowserClickEventType();

}  // namespace cefshim
