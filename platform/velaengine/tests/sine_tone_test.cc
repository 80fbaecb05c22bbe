// The microphone's sine from its one-period table: every sample as the formula gives it,
// across frames that wrap the period, and after a change of pitch.
#include "platform/velaengine/src/sine_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

int16_t Formula(int frequency, uint64_t n) {
  return static_cast<int16_t>(3000 *
                              std::sin(2 * M_PI * frequency * static_cast<double>(n) / 48000));
}

TEST(SineToneTest, FramesMatchTheFormula) {
  struct Case {
    int frequency;
    uint64_t phase;  // of the first sample
  };
  vela::SineTone tone(48000, 3000);
  // 480 Hz repeats every 100 samples, 799 Hz every 48000; the pitch changes between cases.
  for (const Case& c : {Case{480, 0}, Case{480, 70}, Case{799, 47800}, Case{300, 480}}) {
    std::vector<int16_t> samples(480);
    tone.Fill(c.frequency, c.phase, samples.data(), samples.size());
    const uint64_t period = 48000 / std::gcd(c.frequency, 48000);
    for (size_t i = 0; i < samples.size(); ++i)
      ASSERT_EQ(samples[i], Formula(c.frequency, (c.phase + i) % period))
          << c.frequency << " Hz, sample " << c.phase + i;
  }
}

}  // namespace
