// How a page's request for a new window (QWebEnginePage::createWindow's window type, as a
// plain int) reads as the engine's window-open disposition handed to OnBeforePopup.
#pragma once

#include "include/internal/cef_types.h"

namespace cefshim {

// QWebEnginePage::WebWindowType values.
constexpr int kWebBrowserWindow = 0;
constexpr int kWebBrowserTab = 1;
constexpr int kWebDialog = 2;
constexpr int kWebBrowserBackgroundTab = 3;

// window.open with window features is a pop-up (WOD_NEW_POPUP); a link with a target, a
// new tab; shift-click, a new window; ctrl-click, a background tab. WOD_UNKNOWN for other
// values.
cef_window_open_disposition_t DispositionFromWebWindowType(int web_window_type);

}  // namespace cefshim
