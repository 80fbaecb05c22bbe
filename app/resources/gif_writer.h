// A small animated-GIF writer for the images painted at build time (Qt reads GIF but does
// not write it). Frames share one palette of at most 128 colours and are stored without
// compression: every pixel is its own 8-bit code, with a clear code often enough that the
// code width never grows, which every GIF reader decodes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

#include <cstdint>
#include <vector>

struct GifAnimation {
  QSize size;
  std::vector<QColor> palette;               // 1 to 128 colours
  std::vector<std::vector<uint8_t>> frames;  // palette indexes, row by row, size.area() each
  int frameDelayMs = 100;                    // kept in hundredths of a second
};

// The GIF89a file of |animation|, looping for ever; empty when the animation is malformed
// (no frames, a frame of another size, an index outside the palette, too many colours).
QByteArray WriteGif(const GifAnimation& animation);
