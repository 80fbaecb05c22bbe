/*
 * Grabs an X11 window through Qt's primary screen. Saving and probing each take a fresh grab, so
 * two Pixel calls may see different contents.
 */
#include "tests/support/x11/window_shot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>

namespace x11shot {

QImage Grab(unsigned long window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || window == 0)
    return QImage();
  return screen->grabWindow(static_cast<WId>(window)).toImage();
}

bool SavePng(unsigned long window, const QString& path) {
  const QImage image = Grab(window);
  return !image.isNull() && image.save(path, "PNG");
}

QColor Pixel(unsigned long window, int x, int y) {
  const QImage image = Grab(window);
  // Also false for the null image of a failed grab.
  if (!image.valid(x, y))
    return QColor();
  return image.pixelColor(x, y);
}

// Alpha plays no part, and an invalid colour is near nothing, not even another invalid one.
bool Near(const QColor& a, const QColor& b, int tolerance) {
  return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace x11shot
