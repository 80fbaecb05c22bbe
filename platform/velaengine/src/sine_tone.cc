/*
 * Generates a sine tone by looping over a precomputed table, which Fill has Build recompute when
 * the pitch or amplitude changes.
 */
#include "platform/velaengine/src/sine_tone.h"

#include <cmath>
#include <numeric>

#include "platform/velaengine/src/room_segment.h"

namespace vela {

void SineTone::Build(int hertz, int amplitude) {
  hertz_ = hertz;
  amplitude_ = amplitude;
  // sin(2 pi f n / rate) repeats every rate / gcd(f, rate) samples.
  period_.resize(kAudioRate / std::gcd(hertz, kAudioRate));
  // At 440 Hz the gcd is 40, so 1200 samples hold exactly 11 cycles.
  for (size_t n = 0; n < period_.size(); ++n)
    period_[n] = static_cast<int16_t>(
        amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(n) / kAudioRate));
}

void SineTone::Fill(int hertz, int amplitude, int16_t* out, int count) {
  if (hertz != hertz_ || amplitude != amplitude_)
    Build(hertz, amplitude);
  // Resumes where the previous call stopped, keeping an unchanged tone continuous across buffers.
  size_t at = position_ % period_.size();
  for (int i = 0; i < count; ++i) {
    out[i] = period_[at];
    if (++at == period_.size())
      at = 0;
  }
  position_ += count;
}

}  // namespace vela
