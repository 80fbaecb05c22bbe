// The microphone's tone: read from one stored period, it must be the sine of the sample's
// position in the stream, across frame and period boundaries and pitch changes.
#include "platform/velaengine/src/sine_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/velaengine/src/room_segment.h"

namespace {

int16_t Expected(int hertz, int amplitude, uint64_t n) {
  return static_cast<int16_t>(
      amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(n) / vela::kAudioRate));
}

TEST(SineToneTest, StreamIsTheSineOfEachSamplesPosition) {
  // 480 Hz repeats every 100 samples, 797 Hz only every 48000; 24000 Hz is the highest.
  for (int hertz : {480, 797, 300, 24000}) {
    SCOPED_TRACE(hertz);
    vela::SineTone tone;
    std::vector<int16_t> frame(vela::kAudioFrameSamples);
    uint64_t n = 0;
    // 110 frames: 1.1 s, so the 48000-sample period wraps inside a frame.
    for (int f = 0; f < 110; ++f) {
      tone.Fill(hertz, 3000, frame.data(), static_cast<int>(frame.size()));
      for (int16_t sample : frame)
        ASSERT_NEAR(sample, Expected(hertz, 3000, n++), 1) << "sample " << n - 1;
    }
  }
}

TEST(SineToneTest, ANewPitchGoesOnFromTheStreamsPosition) {
  vela::SineTone tone;
  std::vector<int16_t> samples(7);
  tone.Fill(440, 3000, samples.data(), 7);
  tone.Fill(600, 1000, samples.data(), 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(samples[i], Expected(600, 1000, 7 + i), 1);
}

}  // namespace
