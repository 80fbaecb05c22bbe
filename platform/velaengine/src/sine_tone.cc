#include "platform/velaengine/src/sine_tone.h"

#include <cmath>
#include <numeric>

namespace vela {

void SineTone::Fill(int frequency, uint64_t phase, int16_t* out, size_t count) {
  if (frequency != frequency_) {
    frequency_ = frequency;
    period_.resize(static_cast<size_t>(rate_ / std::gcd(frequency, rate_)));
    for (size_t n = 0; n < period_.size(); ++n)
      period_[n] = static_cast<int16_t>(
          amplitude_ * std::sin(2 * M_PI * frequency * static_cast<double>(n) / rate_));
  }
  size_t at = static_cast<size_t>(phase % period_.size());
  for (size_t i = 0; i < count; ++i) {
    out[i] = period_[at];
    if (++at == period_.size())
      at = 0;
  }
}

}  // namespace vela
