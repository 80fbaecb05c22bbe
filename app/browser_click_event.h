// The QEvent type that the browser layer inside libPageCore posts to the top-level widget
// holding a browser when the user clicks inside that browser (the parent's notice of a
// click in a child window). The library exports this one function of the layer.
#pragma once

namespace cefshim {

__attribute__((visibility("default"))) int BrowserClickEventType();

}  // namespace cefshim
