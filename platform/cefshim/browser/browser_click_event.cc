// The browser-click event type on its own: libPageCore compiles this file into itself (its
// archives' symbols stay inside), so that the type it registers is the one it exports.
#include <QEvent>

#include "include/cefshim/window_ops.h"

namespace cefshim {

int BrowserClickEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

}  // namespace cefshim
