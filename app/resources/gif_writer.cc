#include "app/resources/gif_writer.h"

#include <algorithm>

namespace {

constexpr int kMinCodeSize = 7;  // literal codes 0..127
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
// Codes between clears: the reader's table grows by one per code from 130 and must stay
// below 255 (where some readers already widen the codes to 9 bits).
constexpr int kCodesPerClear = 100;

void Put16(QByteArray* out, int value) {
  out->append(static_cast<char>(value & 0xff));
  out->append(static_cast<char>((value >> 8) & 0xff));
}

// The byte stream in sub-blocks of at most 255 bytes, then the block terminator.
void PutBlocks(QByteArray* out, const QByteArray& data) {
  for (int at = 0; at < data.size(); at += 255) {
    const int length = std::min(255, static_cast<int>(data.size()) - at);
    out->append(static_cast<char>(length));
    out->append(data.mid(at, length));
  }
  out->append('\0');
}

bool Valid(const GifAnimation& animation) {
  const size_t pixels = static_cast<size_t>(animation.size.width()) * animation.size.height();
  if (animation.frames.empty() || animation.palette.empty() || animation.palette.size() > 128 ||
      pixels == 0 || animation.size.width() > 0xffff || animation.size.height() > 0xffff)
    return false;
  for (const auto& frame : animation.frames) {
    if (frame.size() != pixels)
      return false;
    for (uint8_t index : frame) {
      if (index >= animation.palette.size())
        return false;
    }
  }
  return true;
}

}  // namespace

QByteArray WriteGif(const GifAnimation& animation) {
  if (!Valid(animation))
    return QByteArray();
  QByteArray out("GIF89a");
  Put16(&out, animation.size.width());
  Put16(&out, animation.size.height());
  // A global table of 128 entries (2^(6+1)), 8 bits per primary.
  out.append(static_cast<char>(0x80 | 0x70 | 6));
  out.append('\0');  // background colour index
  out.append('\0');  // no aspect ratio
  for (int i = 0; i < 128; ++i) {
    const QColor colour =
        i < static_cast<int>(animation.palette.size()) ? animation.palette[i] : QColor(Qt::black);
    out.append(static_cast<char>(colour.red()));
    out.append(static_cast<char>(colour.green()));
    out.append(static_cast<char>(colour.blue()));
  }
  // Loop for ever.
  out.append(
      "\x21\xff\x0b"
      "NETSCAPE2.0"
      "\x03\x01\x00\x00\x00",
      19);

  const int delay = std::max(1, (animation.frameDelayMs + 5) / 10);
  for (const auto& frame : animation.frames) {
    // Graphic control: each frame replaces the last, no transparency.
    out.append("\x21\xf9\x04\x04", 4);
    Put16(&out, delay);
    out.append('\0');
    out.append('\0');
    // Image descriptor at (0, 0), the whole screen, no local table.
    out.append('\x2c');
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, animation.size.width());
    Put16(&out, animation.size.height());
    out.append('\0');
    out.append(static_cast<char>(kMinCodeSize));
    QByteArray codes;
    codes.reserve(static_cast<int>(frame.size() + frame.size() / kCodesPerClear + 2));
    for (size_t i = 0; i < frame.size(); ++i) {
      if (i % kCodesPerClear == 0)
        codes.append(static_cast<char>(kClearCode));
      codes.append(static_cast<char>(frame[i]));
    }
    codes.append(static_cast<char>(kEndCode));
    PutBlocks(&out, codes);
  }
  out.append('\x3b');
  return out;
}
