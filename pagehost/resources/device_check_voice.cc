// Writes the test sound of the device check: 4.5 s of raw PCM (48 kHz, mono, signed 16-bit
// little-endian, no header). The sound is a rising four-note chime, one note a second, each
// struck softly and dying away, so a user hears at once whether the speaker works.
//
// Usage: device_check_voice <output file>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSamples = kRate * 9 / 2;  // 4.5 s
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.3 * 32767;
constexpr double kNotesHz[] = {523.25, 659.25, 783.99, 1046.50};  // C5 E5 G5 C6

// One struck note |t| seconds after its start: a quick rise, then an exponential fall.
double Note(double hz, double t) {
  if (t < 0)
    return 0;
  double envelope = std::min(t / 0.01, 1.0) * std::exp(-t / 0.4);
  return envelope * (std::sin(2 * kPi * hz * t) + 0.25 * std::sin(4 * kPi * hz * t)) / 1.25;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(kSamples * 2);
  for (int i = 0; i < kSamples; ++i) {
    double t = static_cast<double>(i) / kRate;
    double value = 0;
    for (int n = 0; n < 4; ++n)
      value += Note(kNotesHz[n], t - n);
    double fade_out = std::min(1.0, (kSamples - i) / (0.02 * kRate));  // no click at the end
    auto sample = static_cast<int16_t>(std::lround(kPeak * value * fade_out));
    uint16_t u = static_cast<uint16_t>(sample);
    bytes.push_back(static_cast<uint8_t>(u & 0xff));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
