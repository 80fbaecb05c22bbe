// Reads a PCM16 WAV file a block at a time, as it plays: only the header is read when it
// opens, never the whole file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vela {

class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // False when the file is missing or not a 16-bit PCM WAV (1 to 8 channels,
  // 8 to 192 kHz, with data).
  bool Open(const std::string& path);
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  uint64_t frames() const { return frames_; }
  uint64_t position() const { return position_; }
  // Reads up to |count| frames from the position, each mixed down to one sample
  // (the mean of its channels). Answers the frames read: fewer at the end of the data.
  size_t ReadMono(int16_t* out, size_t count);
  bool Seek(uint64_t frame);

 private:
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t frames_ = 0;
  uint64_t dataOffset_ = 0;
  uint64_t position_ = 0;
  std::vector<int16_t> block_;
};

}  // namespace vela
