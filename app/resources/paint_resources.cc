// Paints the main program's images at build time and writes the resource list for rcc.
//   paint_resources <output folder>
// Writes imgs/<name>.png (1x), imgs-2/<name>.png (2x), icon.png, waiting.gif and
// resources.qrc, whose aliases drop the ".png" (":/imgs/back_n", ":/icon/icon",
// ":/language.qm"); the waiting animation is ":/new/icon/image/waiting.gif".
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>

#include "app/resources/gif_writer.h"
#include "app/resources/paint_dialog_images.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Glyph = std::function<void(QPainter&, double size)>;

// A null glyph marks a round caption light, which PaintButton draws itself. main makes one name
// per state letter: "back" with "nhsd" gives back_n, back_h, back_s and back_d.
struct Button {
  const char* base;
  const char* states;  // letters of the states it has: n h s d
  Glyph glyph;
};

QColor StateColor(char state) {
  switch (state) {
    case 'h':
      return QColor(0x33, 0x33, 0x33);
    case 's':
      return QColor(0x11, 0x66, 0xdd);
    case 'd':
      return QColor(0xcc, 0xcc, 0xcc);
    default:
      return QColor(0x77, 0x77, 0x77);
  }
}

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Arrow(QPainter& p, double s, bool left) {
  QPainterPath path;
  // x0 holds the two open ends and x1 the tip: at s = 24 the left arrow runs (16.8, 6), (7.2, 12),
  // (16.8, 18).
  const double x0 = left ? s * 0.7 : s * 0.3, x1 = left ? s * 0.3 : s * 0.7;
  path.moveTo(x0, s * 0.25);
  path.lineTo(x1, s * 0.5);
  path.lineTo(x0, s * 0.75);
  p.drawPath(path);
}

const std::vector<Button>& Buttons() {
  static const std::vector<Button> buttons = {
      {"back", "nhsd", [](QPainter& p, double s) { Arrow(p, s, true); }},
      {"forward", "nhsd", [](QPainter& p, double s) { Arrow(p, s, false); }},
      {"refresh", "nhs",
       [](QPainter& p, double s) {
         // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 60 +
         // 280 ends at 340, leaving an 80-degree gap at the right. The short line sits at the
         // gap's upper end, where the arc starts.
         p.drawArc(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5), 60 * 16, 280 * 16);
         p.drawLine(QPointF(s * 0.62, s * 0.22), QPointF(s * 0.7, s * 0.34));
       }},
      {"home", "nhs",
       [](QPainter& p, double s) {
         QPainterPath path;
         path.moveTo(s * 0.2, s * 0.5);
         path.lineTo(s * 0.5, s * 0.22);
         path.lineTo(s * 0.8, s * 0.5);
         // A second moveTo starts a separate stroke, so the walls are not joined to the roof's
         // right end.
         path.moveTo(s * 0.3, s * 0.45);
         path.lineTo(s * 0.3, s * 0.78);
         path.lineTo(s * 0.7, s * 0.78);
         path.lineTo(s * 0.7, s * 0.45);
         p.drawPath(path);
       }},
      {"btn_close", "nhs",
       [](QPainter& p, double s) {
         p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.7, s * 0.7));
         p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.3, s * 0.7));
       }},
      {"btn_maximum", "nhs",
       [](QPainter& p, double s) { p.drawRect(QRectF(s * 0.28, s * 0.28, s * 0.44, s * 0.44)); }},
      {"btn_minimum", "nhs",
       [](QPainter& p, double s) {
         p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
       }},
      {"btn_restore", "nhs",
       [](QPainter& p, double s) {
         p.drawRect(QRectF(s * 0.28, s * 0.38, s * 0.34, s * 0.34));
         // Only the top and right edges of the square behind show, shifted by 0.1 of the size from
         // the front one.
         p.drawLine(QPointF(s * 0.38, s * 0.28), QPointF(s * 0.72, s * 0.28));
         p.drawLine(QPointF(s * 0.72, s * 0.28), QPointF(s * 0.72, s * 0.62));
       }},
      {"mac_close", "nhs", nullptr},
      {"mac_fullscreen", "nhs", nullptr},
      {"mac_min", "nhs", nullptr},
  };
  return buttons;
}

// A round caption light for the "mac_" buttons, with the state's glyph mark inside.
void Light(QPainter& p, double s, QColor color) {
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
}

QImage PaintButton(const Button& button, char state, int scale) {
  const int size = 24 * scale;
  QImage image = Canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (!button.glyph) {
    const QString base = button.base;
    // Any other light falls to green: mac_fullscreen, and also mac_disa, which main turns grey
    // afterwards.
    QColor color = base == "mac_close" ? QColor(0xff, 0x5f, 0x57)
                   : base == "mac_min" ? QColor(0xfe, 0xbc, 0x2e)
                                       : QColor(0x28, 0xc8, 0x40);
    // Only 's' darkens the light; the other states differ from 'n' just by the bar drawn below.
    Light(p, size, state == 's' ? color.darker(130) : color);
    if (state != 'n') {
      p.setPen(QPen(QColor(0, 0, 0, 120), 1.2 * scale));
      p.drawLine(QPointF(size * 0.35, size * 0.5), QPointF(size * 0.65, size * 0.5));
    }
    return image;
  }
  p.setPen(QPen(StateColor(state), 2.0 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  button.glyph(p, size);
  return image;
}

// A soft drop shadow drawn for nine-slice scaling: 10 px margins around a clear centre.
// A square shadow image: a 10-pixel band fading outwards, clear inside. Its side must
// exceed the two corners the painter cuts from it, so that the edges and the centre have a
// band of their own to stretch.
QImage PaintShadow(int alpha, int size) {
  QImage image = Canvas(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // dx and dy are the distances into the fading band, 0 inside it: at size 48, x = 9 and x =
      // 38 give 1, x = 0 and x = 47 give 10, and 10 to 37 give 0.
      const double dx = std::max({10.0 - x, x - (size - 11.0), 0.0});
      const double dy = std::max({10.0 - y, y - (size - 11.0), 0.0});
      const double d = std::sqrt(dx * dx + dy * dy);
      // Squaring the falloff thins the shadow quickly: with alpha 90, d = 1 gives 72, d = 5 gives
      // 22, and d = 10 or more, as at the outer corners, gives 0.
      const int a = d >= 10 ? 0 : static_cast<int>(alpha * (1.0 - d / 10.0) * (1.0 - d / 10.0));
      image.setPixelColor(x, y, QColor(0, 0, 0, (dx == 0 && dy == 0) ? 0 : a));
    }
  }
  return image;
}

// Sixteen frames of a ring of dots, one lit dot further each frame, side by side.
QImage PaintLoading() {
  const int frame = 32;
  QImage image = Canvas(frame * 16, frame);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int f = 0; f < 16; ++f) {
    for (int dot = 0; dot < 8; ++dot) {
      const double angle = (dot / 8.0) * 2 * M_PI;
      // f / 2 holds each position for two frames, so 16 frames make one turn of the 8 dots. Adding
      // 8 keeps the remainder from going negative: f = 0 and dot = 3 give age 5 and alpha 115.
      const int age = ((f / 2) - dot + 8) % 8;
      p.setBrush(QColor(0x11, 0x66, 0xdd, 255 - age * 28));
      // A dot reaches at most 12.5 pixels from its frame's centre, inside the half-width of 16, so
      // no frame spills into its neighbour.
      p.drawEllipse(QPointF(f * frame + 16 + 10 * std::cos(angle), 16 + 10 * std::sin(angle)), 2.5,
                    2.5);
    }
  }
  return image;
}

// The waiting animation on the dark "entering the room" page: twelve frames of a ring of
// twelve white dots, one lit dot further each frame, the older ones fading, painted on the
// page's "#0D234A" (the palette runs from that colour to white).
GifAnimation PaintWaiting() {
  GifAnimation gif;
  gif.size = QSize(65, 65);
  // Twelve frames of 80 ms make one turn in 0.96 s; WriteGif stores each delay as 8 hundredths of
  // a second.
  gif.frameDelayMs = 80;
  const QColor back(0x0D, 0x23, 0x4A);
  // Uses the whole of the 128 colours WriteGif accepts; index 0 is the page's colour and 127 is
  // white.
  for (int i = 0; i < 128; ++i) {
    const double t = i / 127.0;
    gif.palette.push_back(QColor::fromRgbF(back.redF() + (1 - back.redF()) * t,
                                           back.greenF() + (1 - back.greenF()) * t,
                                           back.blueF() + (1 - back.blueF()) * t));
  }
  for (int f = 0; f < 12; ++f) {
    QImage frame = Canvas(gif.size.width(), gif.size.height());
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int dot = 0; dot < 12; ++dot) {
      // Subtracting a quarter turn puts dot 0 at the top; y grows downwards, so the ring runs
      // clockwise.
      const double angle = (dot / 12.0) * 2 * M_PI - M_PI / 2;
      const int age = (f - dot + 12) % 12;
      p.setBrush(QColor(255, 255, 255, 255 - age * 18));
      p.drawEllipse(QPointF(32.5 + 22 * std::cos(angle), 32.5 + 22 * std::sin(angle)), 4, 4);
    }
    p.end();
    std::vector<uint8_t> indexes;
    indexes.reserve(static_cast<size_t>(gif.size.width() * gif.size.height()));
    // WriteGif writes no transparency, so a pixel's alpha becomes its step between page colour and
    // white: 0 gives index 0, 128 gives 64, 255 gives 127. The row-by-row order is the one
    // GifAnimation asks for.
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = 0; x < frame.width(); ++x)
        indexes.push_back(
            static_cast<uint8_t>(std::lround(qAlpha(frame.pixel(x, y)) * 127 / 255.0)));
    }
    gif.frames.push_back(std::move(indexes));
  }
  return gif;
}

QImage PaintOffline() {
  QImage image = Canvas(120, 90);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x99, 0x99, 0x99), 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(QColor(0xee, 0xee, 0xee));
  p.drawEllipse(QRectF(20, 30, 40, 36));
  p.drawEllipse(QRectF(45, 18, 50, 48));
  p.drawLine(QPointF(25, 80), QPointF(100, 10));
  return image;
}

QImage PaintUpdateBackground(int scale) {
  QImage image = Canvas(400 * scale, 120 * scale);
  QPainter p(&image);
  QLinearGradient gradient(0, 0, image.width(), image.height());
  gradient.setColorAt(0, QColor(0x2f, 0x80, 0xed));
  gradient.setColorAt(1, QColor(0x56, 0xcc, 0xf2));
  p.fillRect(image.rect(), gradient);
  return image;
}

QImage PaintLogo(int size) {
  QImage image = Canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x11, 0x66, 0xdd));
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
  p.setBrush(Qt::white);
  // An open book: two pages meeting at the spine.
  p.drawRect(QRectF(size * 0.2, size * 0.3, size * 0.28, size * 0.42));
  // Starts 0.04 of the size after the first page ends; the blue left between them, about 10 pixels
  // at 256, is the spine.
  p.drawRect(QRectF(size * 0.52, size * 0.3, size * 0.28, size * 0.42));
  return image;
}

// Does not create folders: main makes imgs and imgs-2 before the first call.
bool Save(const QImage& image, const QString& path) {
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when an image or the list cannot be written, 3 when
// the number of names is unexpected. A failed image does not stop the painting; the others are
// still attempted.
int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out + "/imgs");
  QDir().mkpath(out + "/imgs-2");
  QStringList names;
  bool ok = true;
  for (const Button& button : Buttons()) {
    for (const char* state = button.states; *state; ++state) {
      const QString name = QString("%1_%2").arg(button.base).arg(*state);
      ok &= Save(PaintButton(button, *state, 1), out + "/imgs/" + name + ".png");
      ok &= Save(PaintButton(button, *state, 2), out + "/imgs-2/" + name + ".png");
      names << name;
    }
  }
  // The exit-full-screen and inactive caption lights.
  const Button exit_full{"mac_fullscreen", "", nullptr};
  // These two are painted as mac_fullscreen lights and differ from them only in name.
  for (char state : {'h', 's'}) {
    const QString name = QString("mac_exitfullscreen_%1").arg(state);
    ok &= Save(PaintButton(exit_full, state, 1), out + "/imgs/" + name + ".png");
    ok &= Save(PaintButton(exit_full, state, 2), out + "/imgs-2/" + name + ".png");
    names << name;
  }
  {
    const Button disabled{"mac_disa", "", nullptr};
    QImage one = PaintButton(disabled, 'd', 1), two = PaintButton(disabled, 'd', 2);
    ok &=
        Save(one.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32),
             out + "/imgs/mac_disa.png");
    ok &=
        Save(two.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32),
             out + "/imgs-2/mac_disa.png");
    names << "mac_disa";
  }
  // Drawn once and used at both densities.
  const std::pair<const char*, QImage> shared[] = {
      {"loading", PaintLoading()},
      {"offline", PaintOffline()},
      // Painted with 20-pixel corners: 48 leaves 8 pixels of edge and centre.
      {"pop_shadow", PaintShadow(90, 48)},
      {"bk_shadow", PaintShadow(60, 40)},
  };
  // Each name must have a file in both folders, because the list below writes an alias for both.
  for (const auto& [name, image] : shared) {
    ok &= Save(image, out + "/imgs/" + name + ".png");
    ok &= Save(image, out + "/imgs-2/" + name + ".png");
    names << name;
  }
  ok &= Save(PaintUpdateBackground(1), out + "/imgs/update_bg.png");
  ok &= Save(PaintUpdateBackground(2), out + "/imgs-2/update_bg.png");
  ok &= Save(PaintLogo(64), out + "/imgs/update_logo.png");
  ok &= Save(PaintLogo(128), out + "/imgs-2/update_logo.png");
  names << "update_bg"
        << "update_logo";
  QStringList files;
  ok &= SaveDialogImages(out, &names, &files);
  ok &= Save(PaintLogo(256), out + "/icon.png");
  {
    const QByteArray waiting = WriteGif(PaintWaiting());
    QFile gif(out + "/waiting.gif");
    // An empty result means WriteGif rejected the animation; the && chain then skips opening the
    // file. Leaving the block closes it.
    ok &= !waiting.isEmpty() && gif.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
          gif.write(waiting) == waiting.size();
  }

  QFile qrc(out + "/resources.qrc");
  // With ok false the test stops before open(), so no list is written for an incomplete set of
  // images.
  if (!ok || !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return 1;
  QTextStream text(&qrc);
  text << "<RCC>\n<qresource prefix=\"/\">\n";
  // Sorting makes the list's order independent of the painting order.
  names.sort();
  for (const QString& folder : {QString("imgs"), QString("imgs-2")}) {
    for (const QString& name : names)
      text << "  <file alias=\"" << folder << "/" << name << "\">" << folder << "/" << name
           << ".png</file>\n";
  }
  text << "  <file alias=\"icon/icon\">icon.png</file>\n";
  for (const QString& file : files)
    text << "  <file alias=\"" << file << "\">" << file << "</file>\n";
  text << "  <file alias=\"new/icon/image/waiting.gif\">waiting.gif</file>\n";
  // This program does not make language.qm; rcc looks for it beside the list, so it has to be
  // there before rcc runs.
  text << "  <file alias=\"language.qm\">language.qm</file>\n";
  text << "</qresource>\n</RCC>\n";
  // 44 is the fixed share: 35 from Buttons(), 2 exit-full-screen lights, mac_disa, 4 shared images
  // and 2 update images. The dialogs add 10, for 54. Adding a button or state means changing 44; a
  // mismatch is found only after the list has been written.
  return names.size() == 44 + DialogImageCount() ? 0 : 3;
}
