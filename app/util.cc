/*
 * Builds style sheet rules, scaled images, scale factors and thread and quit answers for the rest
 * of the program, all through static methods without an instance. The image and scale parts rest
 * on each other: a style rule takes its path from imagePath(), which picks an image folder through
 * isHighDpi(), which asks scaleFactor() for the primary screen. Folder deletion works by recursion
 * and reports failures without stopping. The only state is two process-wide atomics, the quitting
 * flag and the GUI thread's id; the id has to be recorded before isGuiThread() can answer true.
 */
#include "app/util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <thread>

#include "app/qos_report.h"
#include "app/resources/app_resources.h"
#include "base/common/utf8.h"
#include "base/os/known_folder.h"

namespace {

std::atomic<bool> g_quitting{false};
// A default-constructed id stands for "not recorded yet"; it equals no running thread's id.
std::atomic<std::thread::id> g_gui_thread{std::thread::id()};

struct StateRule {
  const char* empty_rule;  // the state's rule left empty, as a pattern
  const char* rule;        // the new rule
};

// Row order has to match the names array in setBorderImageStyle(), which uses one index for both.
// %1 becomes the widget's class name and %2 the image path.
constexpr StateRule kStateRules[] = {
    {" *%1 *\\{ *\\} *;*", "%1{border-image: url(%2);} "},
    {" *%1:hover *\\{ *\\} *;*", "%1:hover{border-image: url(%2);} "},
    {" *%1:pressed *\\{ *\\} *;*", "%1:pressed{border-image: url(%2);} "},
    {" *%1:focus *\\{ *\\} *;*", "%1:focus{border-image: url(%2);} "},
    {" *%1:!enabled *\\{ *\\} *;*", "%1:!enabled{border-image: url(%2);} "},
};

}  // namespace

QString Util::imagePath(const QString& name) {
  initAppResources();
  return QString(":/%1/%2").arg(isHighDpi() ? "imgs-2" : "imgs", name);
}

void Util::setBorderImageStyle(QWidget* widget,
                               const QString& normal,
                               const QString& hover,
                               const QString& pressed,
                               const QString& focus,
                               const QString& disabled) {
  if (!widget)
    return;
  QString style = widget->styleSheet();
  const QString className = widget->metaObject()->className();
  const QString names[] = {normal, hover, pressed, focus, disabled};

  int from = -1;
  // Works from the end of the text backwards, so a removal never shifts the part still to be
  // searched. "B{border-image: url(a);} " becomes "B{} " here, and the empty shell is removed by
  // the pattern loop below.
  for (;;) {
    const int hit = style.lastIndexOf("border-image", from);
    if (hit < 0)
      break;
    const int end = style.indexOf(';', hit);
    if (end < 0)
      style.truncate(hit);
    else
      style.remove(hit, end - hit + 1);
    // Going on would make from -1, which lastIndexOf() reads as "start at the last character".
    if (hit == 0)
      break;
    from = hit - 1;
  }
  // Shells are removed just for states that get a new image; an emptied rule of another state
  // stays in the sheet.
  for (int i = 0; i < 5; ++i) {
    if (!names[i].isEmpty())
      style.remove(QRegularExpression(QString(kStateRules[i].empty_rule).arg(className)));
  }
  if (!style.isEmpty())
    style.remove(QRegularExpression("\n*"));

  QString rules;
  for (int i = 0; i < 5; ++i) {
    if (!names[i].isEmpty())
      rules += QString(kStateRules[i].rule).arg(className, imagePath(names[i]));
  }
  // With no image names the widget keeps its present sheet, since the stripping above worked on a
  // copy.
  if (rules.isEmpty())
    return;
  style = style.trimmed();
  if (!style.isEmpty() && !style.endsWith(';') && !style.endsWith('}'))
    style += ';';
  widget->setStyleSheet(style + rules);
}

bool Util::nineSliceScale(const QPixmap& source,
                          const QPoint& leftTop,
                          const QPoint& rightBottom,
                          QPixmap& target) {
  const int W = source.width(), H = source.height();
  const int w = target.width(), h = target.height();
  if (W == 0 || H == 0 || w == 0 || h == 0)
    return false;
  // Margins count inwards from each side. With L = R = 10, a source 40 wide has a middle of 20; in
  // a target 100 wide that middle is stretched to 80 while the corners keep their 10.
  const int L = leftTop.x(), T = leftTop.y(), R = rightBottom.x(), B = rightBottom.y();
  target.fill(Qt::transparent);
  QPainter painter(&target);
  // One slice of the source drawn stretched into one cell of the target. An empty slice
  // or cell is skipped: QPixmap::copy of an empty rectangle answers the whole image.
  auto slice = [&](int x, int y, int cw, int ch, int sx, int sy, int sw, int sh) {
    if (cw <= 0 || ch <= 0 || sw <= 0 || sh <= 0)
      return;
    const QPixmap piece = source.copy(sx, sy, sw, sh);
    painter.drawPixmap(x, y,
                       (cw == sw && ch == sh)
                           ? piece
                           : piece.scaled(cw, ch, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  };
  // Corners.
  slice(0, 0, L, T, 0, 0, L, T);
  slice(w - R, 0, R, T, W - R, 0, R, T);
  slice(0, h - B, L, B, 0, H - B, L, B);
  slice(w - R, h - B, R, B, W - R, H - B, R, B);
  // Edges and centre.
  slice(L, 0, w - L - R, T, L, 0, W - L - R, T);
  // A target narrower than L + R gives a middle width of zero or less; slice() then skips the
  // middle column and the corners overlap.
  slice(L, h - B, w - L - R, B, L, H - B, W - L - R, B);
  slice(0, T, L, h - T - B, 0, T, L, H - T - B);
  slice(w - R, T, R, h - T - B, W - R, T, R, H - T - B);
  slice(L, T, w - L - R, h - T - B, L, T, W - L - R, H - T - B);
  return true;
}

bool Util::isHighDpi() {
  // The null window selects the primary screen, so the image folder does not depend on which
  // screen a widget is on. A factor of 1.25 already counts as high density.
  const double factor = scaleFactor(nullptr, false);
  return !fuzzyEqual(factor, 1.0) && factor > 1.0;
}

double Util::devicePixelRatioOf(QWidget* widget) {
  return scaleFactor(widget ? widget->window() : nullptr, false);
}

double Util::monitorScaleOf(QWidget* widget) {
  if (!widget)
    return scaleFactor(nullptr, false);
  return scaleFactor(widget->window(), true);
}

double Util::scaleFactor(QWidget* window, bool useMonitorDpi) {
  QScreen* screen = nullptr;
  // A widget has no window handle until its native window is created; until then the primary
  // screen answers.
  if (window && window->windowHandle())
    screen = window->windowHandle()->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!useMonitorDpi)
    return screen ? screen->devicePixelRatio() : 1.0;
  // 96 DPI is scale 1.0, so 120 DPI gives 1.25.
  return monitorDpi(screen) / 96.0;
}

int Util::monitorDpi(QScreen* monitor) {
  QScreen* screen = monitor ? monitor : QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
}

bool Util::setProcessDpiAwareness(int /*level*/) {
  return false;
}

bool Util::fuzzyEqual(double a, double b) {
  return std::fabs(a - b) < 1e-6;
}

bool Util::DelDir(const QString& path) {
  if (path.isEmpty())
    return false;
  QFileInfo folder(path);
  if (folder.isSymLink()) {
    // A link given as the folder: the link goes, what it points at stays.
    return QFile::remove(folder.absoluteFilePath());
  }
  if (!folder.isDir()) {
    reportQosEvent("app_Util_DelDir_path_wrong", folder.fileName());
    return true;
  }
  QDir dir(folder.absoluteFilePath());
  // Hidden and system entries are not listed, so a folder holding one stays.
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  // The list is complete before the first deletion, so removing entries does not disturb the loop.
  for (const QFileInfo& entry : entries) {
    // The link test comes first because isDir() follows links and would send the recursion into
    // the linked folder.
    if (entry.isSymLink() || !entry.isDir()) {
      if (::unlink(QFile::encodeName(entry.absoluteFilePath()).constData()) != 0)
        reportQosEvent("app_Util_DelDir_delfile_fail", entry.fileName());
      continue;
    }
    // The result can be ignored: a subfolder that stays makes the final rmdir() of this folder
    // fail, and so the failure reaches the caller.
    DelDir(entry.absoluteFilePath());
  }
  // Only the folder itself: parents that became empty belong to someone else.
  return QDir().rmdir(folder.absoluteFilePath());
}

bool Util::isFile(const QString& path) {
  QFileInfo info(path);
  return info.exists() && info.isFile();
}

std::wstring Util::appDataPath() {
  return plat::Utf8ToWide(plat::knownFolder(plat::KnownFolder::kRoamingAppData, true));
}

bool Util::isGuiThread() {
  // Loaded once so that both comparisons see the same id. Until setGuiThread() has run, the answer
  // is false on every thread.
  const std::thread::id gui = g_gui_thread.load();
  return gui != std::thread::id() && gui == std::this_thread::get_id();
}

void Util::setGuiThread() {
  g_gui_thread = std::this_thread::get_id();
}

bool Util::isQuitting() {
  return g_quitting;
}

void Util::setQuitting() {
  g_quitting = true;
}
