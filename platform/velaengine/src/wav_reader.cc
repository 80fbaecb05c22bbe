/*
 * Walks the RIFF chunks of a file to find its format and sample data, then serves the samples as
 * mono blocks. Open records where the data starts and how many whole frames it holds. Seek and
 * ReadMono work from those values and keep position_ in step with the file's own read position, so
 * a read simply continues where the last one ended.
 */
#include "platform/velaengine/src/wav_reader.h"

#include <cstring>

namespace vela {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are read in place");

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
  // not fit an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

WavReader::~WavReader() {
  if (file_)
    std::fclose(file_);
}

bool WavReader::Open(const std::string& path) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file)
    return false;
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    std::fclose(file);
    return false;
  }
  bool haveFormat = false;
  uint16_t bits = 0;
  int channels = 0;
  int rate = 0;
  // Chunks up to "data": "fmt " must come first; others are skipped.
  for (int chunk = 0; chunk < 64; ++chunk) {
    uint8_t head[8];
    if (std::fread(head, 1, 8, file) != 8)
      break;
    const uint32_t size = Le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      if (size < 16 || size > sizeof(fmt) || std::fread(fmt, 1, size, file) != size)
        break;
      uint16_t format = Le16(fmt);
      if (format == kFormatExtensible && size >= 26)
        format = Le16(fmt + 24);  // the sub-format's first two bytes
      channels = Le16(fmt + 2);
      rate = static_cast<int>(Le32(fmt + 4));
      bits = Le16(fmt + 14);
      haveFormat = format == kFormatPcm;
      // RIFF chunks are padded to an even length, and the pad byte is not counted in the size.
      if (size & 1)
        std::fseek(file, 1, SEEK_CUR);
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat || bits != 16 || channels < 1 || channels > 8 || rate < 8000 || rate > 192000)
        break;
      const long offset = std::ftell(file);
      std::fseek(file, 0, SEEK_END);
      const long end = std::ftell(file);
      // A streamed file may say more (or 0xFFFFFFFF) than it holds: the file decides.
      uint64_t bytes = size;
      if (offset < 0 || end < offset)
        break;
      if (bytes > static_cast<uint64_t>(end - offset))
        bytes = static_cast<uint64_t>(end - offset);
      // A frame is one 16-bit sample per channel, so 176400 bytes of stereo are 44100 frames. An
      // incomplete frame at the end is dropped by the division.
      frames_ = bytes / (2 * static_cast<uint64_t>(channels));
      if (frames_ == 0)
        break;
      channels_ = channels;
      rate_ = rate;
      dataOffset_ = static_cast<uint64_t>(offset);
      // Ownership passes to the object only here; the breaks before this point close the local
      // handle below the loop.
      file_ = file;
      return Seek(0);
    } else {
      // The chunk and its pad byte, counted in 64 bits: 0xFFFFFFFF and its pad would wrap to
      // 0 and have the chunk's own bytes read as the next chunk.
      if (std::fseek(file, static_cast<long>(uint64_t{size} + (size & 1)), SEEK_CUR) != 0)
        break;
    }
  }
  std::fclose(file);
  return false;
}

bool WavReader::Seek(uint64_t frame) {
  // The position just past the last frame is allowed, and reading from there gives 0 frames.
  if (!file_ || frame > frames_)
    return false;
  // With stereo data starting at byte 44, frame 1000 is at 44 + 4000 = 4044.
  const uint64_t offset = dataOffset_ + frame * 2 * static_cast<uint64_t>(channels_);
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0)
    return false;
  position_ = frame;
  return true;
}

size_t WavReader::ReadMono(int16_t* out, size_t count) {
  if (!file_)
    return 0;
  // position_ never exceeds frames_, so the subtraction cannot wrap. The limit also keeps chunks
  // after the data from being read as sound.
  if (count > frames_ - position_)
    count = static_cast<size_t>(frames_ - position_);
  block_.resize(count * channels_);
  const size_t read = std::fread(block_.data(), 2 * channels_, count, file_);
  for (size_t i = 0; i < read; ++i) {
    // An int holds the sum of up to eight 16-bit samples without overflow, and their mean fits 16
    // bits again.
    int sum = 0;
    for (int c = 0; c < channels_; ++c)
      sum += block_[i * channels_ + c];
    out[i] = static_cast<int16_t>(sum / channels_);
  }
  position_ += read;
  return read;
}

}  // namespace vela
