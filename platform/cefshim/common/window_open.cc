/*
 * Translates window-type integers into engine dispositions with one stateless switch.
 */
#include "common/window_open.h"

namespace cefshim {

cef_window_open_disposition_t DispositionFromWebWindowType(int web_window_type) {
  switch (web_window_type) {
    case kWebBrowserWindow:
      return WOD_NEW_WINDOW;
    case kWebBrowserTab:
      return WOD_NEW_FOREGROUND_TAB;
    case kWebDialog:
      return WOD_NEW_POPUP;
    case kWebBrowserBackgroundTab:
      return WOD_NEW_BACKGROUND_TAB;
    // The parameter is a plain int, so 4 or -1 ends here.
    default:
      return WOD_UNKNOWN;
  }
}

}  // namespace cefshim
