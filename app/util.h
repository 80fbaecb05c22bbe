// Small services shared by the main program's start-up, windows and dialogs: resource image
// paths, border-image style sheets for buttons, nine-slice scaling of shadow images, screen
// scale queries, the folder deletion of the cache-clearing start, a few paths and
// process-wide flags.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

#include <string>

class QScreen;
class QWidget;

class Util {
 public:
  // ":/imgs-2/<name>" on a high-density screen, else ":/imgs/<name>".
  static QString imagePath(const QString& name);
  // Replaces the widget's border-image rules with one rule per non-empty image name.
  static void setBorderImageStyle(QWidget* widget,
                                  const QString& normal,
                                  const QString& hover,
                                  const QString& pressed,
                                  const QString& focus,
                                  const QString& disabled);
  // Paints the source into the (already sized) target, stretching the edges and the centre
  // and keeping the corners; leftTop = (left, top) and rightBottom = (right, bottom) margins.
  static bool nineSliceScale(const QPixmap& source,
                             const QPoint& leftTop,
                             const QPoint& rightBottom,
                             QPixmap& target);
  static bool isHighDpi();
  static double devicePixelRatioOf(QWidget* widget);
  static double monitorScaleOf(QWidget* widget);
  static double scaleFactor(QWidget* window, bool useMonitorDpi);
  // The screen's logical DPI (the primary screen when none is given).
  static int monitorDpi(QScreen* monitor);
  // The process's DPI awareness is Qt's own here; nothing to set.
  static bool setProcessDpiAwareness(int level);
  static bool fuzzyEqual(double a, double b);
  // Deletes the folder's visible contents and then the folder itself (never its parents).
  // Links inside are removed, not followed. True when the folder is gone or was missing.
  static bool DelDir(const QString& path);
  static bool isFile(const QString& path);
  // The user's roaming application-data folder ($XDG_DATA_HOME).
  static std::wstring appDataPath();
  static bool isGuiThread();
  // Records the calling thread as the GUI thread.
  static void setGuiThread();
  static bool isQuitting();
  static void setQuitting();
};
