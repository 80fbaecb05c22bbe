/*
 * Produces I420 pictures, either computed or read from a file. Open picks the mode and sets the
 * size, and Next then follows that choice for each picture. File pictures go through
 * ReadFileFrame, which depends on the file position left by the previous call. Pattern pictures
 * depend only on Next's arguments and the size, and carry a stamp that ReadPatternStamp can
 * recover from the first Y row.
 */
#include "platform/velaengine/src/video_source.h"

#include <cstring>

#include "platform/velaengine/src/room_segment.h"

namespace vela {
namespace {

bool SizeAllowed(int width, int height) {
  return width >= 16 && height >= 16 && width <= kMaxFrameWidth && height <= kMaxFrameHeight &&
         width % 2 == 0 && height % 2 == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void WritePatternStamp(uint8_t* yRow, const PatternStamp& stamp) {
  for (int i = 0; i < 4; ++i) {
    // Shifting fixes the byte order whatever the host's: sequence 0x01020304 is stored as 04 03 02
    // 01.
    yRow[i] = static_cast<uint8_t>(stamp.sequence >> (8 * i));
    yRow[4 + i] = static_cast<uint8_t>(stamp.uidHash >> (8 * i));
  }
  uint64_t wall = static_cast<uint64_t>(stamp.captureWallMs);
  for (int i = 0; i < 8; ++i)
    yRow[8 + i] = static_cast<uint8_t>(wall >> (8 * i));
}

PatternStamp ReadPatternStamp(const uint8_t* yRow) {
  PatternStamp stamp;
  uint64_t wall = 0;
  for (int i = 0; i < 4; ++i) {
    stamp.sequence |= static_cast<uint32_t>(yRow[i]) << (8 * i);
    stamp.uidHash |= static_cast<uint32_t>(yRow[4 + i]) << (8 * i);
  }
  for (int i = 0; i < 8; ++i)
    wall |= static_cast<uint64_t>(yRow[8 + i]) << (8 * i);
  stamp.captureWallMs = static_cast<int64_t>(wall);
  return stamp;
}

uint32_t UidHash(const std::string& uid) {
  // 32-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^32. The
  // loop reads unsigned chars so that bytes above 127 are not sign-extended.
  uint32_t hash = 2166136261u;
  for (unsigned char c : uid) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

VideoSource::~VideoSource() {
  if (file_)
    std::fclose(file_);
}

bool VideoSource::Open(const std::string& source, int width, int height, std::string* error) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (source.empty() || source == "pattern") {
    if (!SizeAllowed(width, height)) {
      *error = "unsupported size";
      return false;
    }
    pattern_ = true;
    width_ = width;
    height_ = height;
    return true;
  }
  if (source.compare(0, 5, "file:") != 0) {
    *error = "unknown video source";
    return false;
  }
  pattern_ = false;
  std::string path = source.substr(5);
  // A .y4m file takes its size from its own header, so the caller's width and height are not used
  // for it.
  if (EndsWith(path, ".y4m"))
    return OpenY4m(path, error);
  if (!SizeAllowed(width, height)) {
    *error = "unsupported size";
    return false;
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    *error = "cannot open " + path;
    return false;
  }
  width_ = width;
  height_ = height;
  y4m_ = false;
  firstFrameOffset_ = 0;
  return true;
}

bool VideoSource::OpenY4m(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    *error = "cannot open " + path;
    return false;
  }
  char line[512];
  if (!std::fgets(line, sizeof(line), file_) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0) {
    *error = "not a y4m file";
    return false;
  }
  int w = 0;
  int h = 0;
  // A header without a C tag counts as 4:2:0.
  bool is420 = true;
  for (char* token = std::strtok(line + 10, " \n"); token; token = std::strtok(nullptr, " \n")) {
    if (token[0] == 'W')
      w = std::atoi(token + 1);
    else if (token[0] == 'H')
      h = std::atoi(token + 1);
    else if (token[0] == 'C')
      is420 = std::strncmp(token + 1, "420", 3) == 0;
  }
  if (!is420 || !SizeAllowed(w, h)) {
    *error = "unsupported y4m format";
    return false;
  }
  width_ = w;
  height_ = h;
  y4m_ = true;
  // Just past the header line, so that rewinding lands on the first FRAME marker and not on the
  // header.
  firstFrameOffset_ = std::ftell(file_);
  return true;
}

bool VideoSource::ReadFileFrame(std::vector<uint8_t>* out) {
  // A full Y plane plus two quarter-size chroma planes: 640 x 360 takes 345600 bytes.
  const size_t bytes = static_cast<size_t>(width_) * height_ * 3 / 2;
  out->resize(bytes);
  // At the end of the file the first pass fails and rewinds, and the second reads the first
  // picture again. A truncated last picture is dropped the same way. Two passes are the limit, so
  // a file without one whole picture gives false instead of looping forever.
  for (int pass = 0; pass < 2; ++pass) {
    bool ok = true;
    if (y4m_) {
      char marker[64];
      ok = std::fgets(marker, sizeof(marker), file_) && std::strncmp(marker, "FRAME", 5) == 0;
    }
    if (ok && std::fread(out->data(), 1, bytes, file_) == bytes)
      return true;
    std::fseek(file_, firstFrameOffset_, SEEK_SET);  // loop at the end
  }
  return false;
}

bool VideoSource::Next(uint32_t sequence,
                       uint32_t uidHash,
                       int64_t wallMs,
                       std::vector<uint8_t>* out) {
  // The width stays 0 until an Open has succeeded.
  if (width_ <= 0)
    return false;
  if (!pattern_)
    return file_ && ReadFileFrame(out);
  const size_t ySize = static_cast<size_t>(width_) * height_;
  out->resize(ySize * 3 / 2);
  uint8_t* y = out->data();
  // Pixel (col, row) is col + row + 4 * sequence (mod 256): row r is the ramp from r on,
  // so the ramp is made once per frame and each row is one copy out of it.
  ramp_.resize(static_cast<size_t>(width_) + height_);
  // With sequence 3, column 5 of row 2 reads ramp_[7], which is 7 + 12 = 19.
  for (size_t i = 0; i < ramp_.size(); ++i)
    ramp_[i] = static_cast<uint8_t>(i + sequence * 4);
  for (int row = 0; row < height_; ++row)
    std::memcpy(y + static_cast<size_t>(row) * width_, ramp_.data() + row, width_);
  // The U and V planes are flat, filled with the two lowest bytes of the uid hash.
  std::memset(y + ySize, static_cast<int>(uidHash & 0xff), ySize / 4);
  std::memset(y + ySize + ySize / 4, static_cast<int>((uidHash >> 8) & 0xff), ySize / 4);
  // Comes after the row copies, which would otherwise overwrite it.
  WritePatternStamp(y, PatternStamp{sequence, uidHash, wallMs});
  return true;
}

}  // namespace vela
