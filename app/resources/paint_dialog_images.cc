/*
 * Paints a fixed table of images, each row pairing a name and a 1x size with a drawing function.
 * SaveDialogImages walks the table, paints each row on a clear canvas and saves it; the name's
 * form decides whether it becomes a single file at its own path or a pair at 1x and 2x. The
 * drawing functions take their measures from the canvas size they are handed, so the larger copy
 * is drawn afresh and not stretched.
 */
#include "app/resources/paint_dialog_images.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Painter = std::function<void(QPainter&, const QSizeF&)>;

struct Image {
  const char* name;  // a name below imgs/, or a path ending in ".png"
  int width, height;
  Painter paint;
};

const QColor kRed(0xff, 0x4d, 0x4d);
const QColor kGrey(0xaa, 0xb1, 0xb9);
const QColor kBlue(0x2f, 0x80, 0xed);
const QColor kOrange(0xf7, 0x78, 0x45);
const QColor kGreen(0x27, 0xae, 0x60);

// The corner radius is half the height, so the ends are semicircles: 20 pixels on a 140 x 40
// button.
Painter Pill(QColor color) {
  return [color](QPainter& p, const QSizeF& s) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(QPointF(0, 0), s), s.height() / 2, s.height() / 2);
  };
}

// A filled disc with a mark drawn in white.
Painter Badge(QColor color, std::function<void(QPainter&, double)> mark) {
  return [color, mark](QPainter& p, const QSizeF& s) {
    const double d = std::min(s.width(), s.height());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Half a pixel is left free all round: on a 24-pixel image the disc is 23 across.
    p.drawEllipse(QRectF(0.5, 0.5, d - 1, d - 1));
    // The round cap matters to the marks: it turns drawPoint into a round dot as wide as the
    // stroke, 2.64 pixels at d = 24.
    p.setPen(QPen(Qt::white, d * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    mark(p, d);
  };
}

void Exclamation(QPainter& p, double d) {
  p.drawLine(QPointF(d * 0.5, d * 0.25), QPointF(d * 0.5, d * 0.56));
  p.drawPoint(QPointF(d * 0.5, d * 0.74));
}

void Info(QPainter& p, double d) {
  p.drawPoint(QPointF(d * 0.5, d * 0.27));
  p.drawLine(QPointF(d * 0.5, d * 0.44), QPointF(d * 0.5, d * 0.75));
}

void Check(QPainter& p, double d) {
  QPainterPath path;
  path.moveTo(d * 0.28, d * 0.52);
  path.lineTo(d * 0.44, d * 0.68);
  path.lineTo(d * 0.73, d * 0.36);
  p.drawPath(path);
}

void Question(QPainter& p, double d) {
  QPainterPath path;
  path.moveTo(d * 0.36, d * 0.38);
  path.cubicTo(d * 0.36, d * 0.2, d * 0.66, d * 0.2, d * 0.64, d * 0.38);
  path.cubicTo(d * 0.62, d * 0.5, d * 0.5, d * 0.5, d * 0.5, d * 0.6);
  p.drawPath(path);
  p.drawPoint(QPointF(d * 0.5, d * 0.76));
}

// An open door with an arrow leaving it.
void ExitMark(QPainter& p, const QSizeF& s) {
  const double d = s.width();
  p.setPen(QPen(QColor(0x59, 0x68, 0x76), d * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath door;
  door.moveTo(d * 0.55, d * 0.2);
  door.lineTo(d * 0.2, d * 0.2);
  door.lineTo(d * 0.2, d * 0.8);
  door.lineTo(d * 0.55, d * 0.8);
  p.drawPath(door);
  p.drawLine(QPointF(d * 0.4, d * 0.5), QPointF(d * 0.85, d * 0.5));
  p.drawLine(QPointF(d * 0.7, d * 0.35), QPointF(d * 0.85, d * 0.5));
  p.drawLine(QPointF(d * 0.7, d * 0.65), QPointF(d * 0.85, d * 0.5));
}

// A toast's card: white, rounded, with a thin border of the toast's colour.
Painter Card(QColor border) {
  return [border](QPainter& p, const QSizeF& s) {
    // The table's cards are 47 high, so this unit is one pixel at 1x and two at 2x; border, inset
    // and corner radius (6, then 12) grow with it.
    const double line = s.height() / 47.0;
    p.setPen(QPen(border.lighter(150), line));
    p.setBrush(QColor(0xff, 0xf6, 0xf2));
    p.drawRoundedRect(QRectF(line, line, s.width() - 2 * line, s.height() - 2 * line), 6 * line,
                      6 * line);
  };
}

const std::vector<Image>& Images() {
  static const std::vector<Image> images = {
      {"exit", 24, 24, ExitMark},
      {"tip_1", 24, 24, Badge(kBlue, Info)},
      {"tip_2", 36, 36, Badge(kOrange, Exclamation)},
      {"tip_3", 25, 25, Badge(kGreen, Check)},
      {"btn_update_n", 140, 40, Pill(kRed)},
      {"btn_update_s", 140, 40, Pill(kRed.darker(120))},
      {"btn_update_later_n", 140, 40, Pill(kGrey)},
      {"btn_update_later_s", 140, 40, Pill(kGrey.darker(120))},
      {"bk_update_cancel", 355, 47, Card(kOrange)},
      {"bk_update_ed", 283, 47, Card(kGreen)},
      {"new/icon/image/help/button_help.png", 140, 40, Pill(kBlue)},
      {"new/icon/image/help/button_help_s.png", 140, 40, Pill(kBlue.darker(120))},
      {"new/icon/image/messagebox/ico_question.png", 24, 24, Badge(kBlue, Question)},
      {"new/icon/image/dlg_btn_cancel.png", 120, 40, Pill(kGrey)},
      {"new/icon/image/dlg_btn_cancel_s.png", 120, 40, Pill(kGrey.darker(120))},
      {"new/icon/image/dlg_btn_confirm.png", 120, 40, Pill(kRed)},
      {"new/icon/image/dlg_btn_confirm_s.png", 120, 40, Pill(kRed.darker(120))},
  };
  return images;
}

// Only the suffix tells the two kinds apart: "tip_1" is a name,
// "new/icon/image/dlg_btn_cancel.png" a path.
bool IsPath(const QString& name) {
  return name.endsWith(QLatin1String(".png"));
}

QImage Paint(const Image& image, int scale) {
  QImage canvas(image.width * scale, image.height * scale, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  image.paint(p, QSizeF(canvas.size()));
  return canvas;
}

bool Write(const QImage& image, const QString& path) {
  // QImage::save does not make folders, and nested ones such as new/icon/image/help are needed; if
  // mkpath fails, the save below reports it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (image.save(path, "PNG"))
    return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

bool SaveDialogImages(const QString& out, QStringList* names, QStringList* files) {
  // A failed write clears ok but the walk goes on, so one run reports each file that failed, and
  // the name is still appended.
  bool ok = true;
  for (const Image& image : Images()) {
    const QString name = QString::fromLatin1(image.name);
    if (IsPath(name)) {
      ok &= Write(Paint(image, 1), out + "/" + name);
      *files << name;
      continue;
    }
    ok &= Write(Paint(image, 1), out + "/imgs/" + name + ".png");
    ok &= Write(Paint(image, 2), out + "/imgs-2/" + name + ".png");
    *names << name;
  }
  return ok;
}

// Applies the same IsPath test as SaveDialogImages, which keeps the count in step with the names
// appended: 10 for the present table.
int DialogImageCount() {
  int count = 0;
  for (const Image& image : Images())
    count += IsPath(QString::fromLatin1(image.name)) ? 0 : 1;
  return count;
}
