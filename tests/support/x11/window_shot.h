// Screenshots of X11 windows for the GUI tests that run under with-x11.sh: a window's
// contents as an image (what the X server shows there, child windows included), saved as a
// PNG or probed at one pixel. Needs a QGuiApplication on the xcb platform in the caller.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace x11shot {

// The window's contents at its own size; a null image when it cannot be read.
QImage Grab(unsigned long window);
// Grab(window) written to |path| as a PNG; false when it could not be grabbed or written.
bool SavePng(unsigned long window, const QString& path);
// The colour at (x, y) of the window (window coordinates); invalid when outside or unreadable.
QColor Pixel(unsigned long window, int x, int y);
// True when every channel of |a| and |b| differs by at most |tolerance|.
bool Near(const QColor& a, const QColor& b, int tolerance);

}  // namespace x11shot
