// Which of the program's windows holds an embedded browser window. A browser's own window
// is a top-level widget of its own whose native parent (a foreign window to Qt) is the
// CefWindow inside a browser view; the view's top-level window owns it. GUI thread only.
#pragma once

class QWidget;

// The top-level widget whose browser view holds the embedded browser window |browserTop|;
// null when none of the program's windows does.
QWidget* EmbeddedBrowserOwner(QWidget* browserTop);
