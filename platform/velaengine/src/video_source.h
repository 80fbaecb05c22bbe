// Where the local camera's pictures come from: a generated test pattern or a file of
// raw I420 pictures (.y4m with its header, or headerless .yuv of a given size), read in a
// loop. Pictures come out packed (strides = width, width / 2).
//
// The pattern's first Y row starts with three little-endian numbers a receiver can read
// back: bytes 0-3 the frame's sequence number, 4-7 the sender's uid hash, 8-15 the
// capture wall-clock time in milliseconds since the epoch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vela {

struct PatternStamp {
  uint32_t sequence = 0;
  uint32_t uidHash = 0;
  int64_t captureWallMs = 0;
};

// Writes and reads the stamp of the first Y row (width at least 16).
void WritePatternStamp(uint8_t* yRow, const PatternStamp& stamp);
PatternStamp ReadPatternStamp(const uint8_t* yRow);
uint32_t UidHash(const std::string& uid);

class VideoSource {
 public:
  VideoSource() = default;
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // |source| is "pattern" or "file:<path>"; width and height give the pattern's size and a
  // .yuv file's. False (with a reason) for an unreadable or unsupported file or a size
  // that is odd, below 16x16 or above 1280x720.
  bool Open(const std::string& source, int width, int height, std::string* error);
  int width() const { return width_; }
  int height() const { return height_; }
  // The next picture, packed, into |out|.
  bool Next(uint32_t sequence, uint32_t uidHash, int64_t wallMs, std::vector<uint8_t>* out);

 private:
  bool OpenY4m(const std::string& path, std::string* error);
  bool ReadFileFrame(std::vector<uint8_t>* out);

  bool pattern_ = true;
  int width_ = 0;
  int height_ = 0;
  FILE* file_ = nullptr;
  long firstFrameOffset_ = 0;
  bool y4m_ = false;
  std::vector<uint8_t> ramp_;  // the pattern's values along a row and down the rows
};

}  // namespace vela
