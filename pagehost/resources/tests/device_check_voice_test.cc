// The test sound in the program folder: 4.5 s of 48 kHz mono 16-bit PCM that is audible,
// unclipped and ends without a click.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(DeviceCheckVoice, IsFourAndAHalfSecondsOfAudibleMonoPcm) {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::string bytes = testsupport::ReadFile(std::string(bin) + "/device_check_voice.pcm");
  ASSERT_EQ(bytes.size(), 48000u * 9 / 2 * 2);
  std::vector<int> samples;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint16_t u = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
    samples.push_back(static_cast<int16_t>(u));
  }
  // Every second holds sound (the level the page shows is well above silence).
  for (int second = 0; second < 4; ++second) {
    int peak = 0;
    for (int i = second * 48000; i < (second + 1) * 48000; ++i)
      peak = std::max(peak, std::abs(samples[i]));
    EXPECT_GT(peak, 3000) << "second " << second;
    EXPECT_LT(peak, 32000) << "second " << second;
  }
  EXPECT_LT(std::abs(samples.back()), 50);
}

}  // namespace
