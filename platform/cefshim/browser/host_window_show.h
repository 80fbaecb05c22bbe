// Showing a browser's view in a host window given by its window id. A view placed in a
// hidden window of this process (a page prepared behind something else, such as a start
// screen) is not shown at once: Qt treats a mapped child of an unmapped window as exposed
// and would compose it with OpenGL on the GUI thread, a few hundred milliseconds of work
// that slows the page's own load and that nobody sees. The view is shown when the host
// window shows or when the page's first load ends, whichever comes first, so it has been
// drawn by the time it can be seen. Meanwhile the page counts as visible to its scripts
// (Page Visibility API) from its navigation's start, as in a shown view. A host that is not
// one of this process's windows, or is already visible, gets the view shown at once.
#pragma once

#include <qwindowdefs.h>

class QWebEnginePage;
class QWidget;

namespace cefshim {

// GUI thread only. |view| shows |page|; a view shown or hidden by anyone in the meantime is
// left as it is.
void ShowInHostWindow(QWidget* view, QWebEnginePage* page, WId host);

}  // namespace cefshim
