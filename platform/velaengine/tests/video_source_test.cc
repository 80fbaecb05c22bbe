// The camera's test pattern: every pixel of every frame, the chroma from the uid hash and
// the stamp in the first Y row, at sizes whose rows run past 256 values.
#include "platform/velaengine/src/video_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VideoSourceTest, PatternHasEveryPixelAndTheStamp) {
  struct Case {
    int width, height;
    uint32_t sequence;
  };
  for (const Case& c : {Case{16, 16, 0}, Case{64, 48, 7}, Case{640, 360, 1000001}}) {
    vela::VideoSource source;
    std::string error;
    ASSERT_TRUE(source.Open("pattern", c.width, c.height, &error)) << error;
    std::vector<uint8_t> frame;
    // Twice: the second frame reuses the buffers of the first.
    for (uint32_t sequence : {c.sequence, c.sequence + 1}) {
      ASSERT_TRUE(source.Next(sequence, 0x5678ABCDu, 1234567890123, &frame));
      const size_t luma = static_cast<size_t>(c.width) * c.height;
      ASSERT_EQ(frame.size(), luma * 3 / 2);
      const vela::PatternStamp stamp = vela::ReadPatternStamp(frame.data());
      EXPECT_EQ(stamp.sequence, sequence);
      EXPECT_EQ(stamp.uidHash, 0x5678ABCDu);
      EXPECT_EQ(stamp.captureWallMs, 1234567890123);
      int wrong = 0;
      for (int row = 0; row < c.height; ++row) {
        for (int col = row == 0 ? 16 : 0; col < c.width; ++col) {
          const uint8_t want = static_cast<uint8_t>(col + row + sequence * 4);
          wrong += frame[static_cast<size_t>(row) * c.width + col] != want;
        }
      }
      for (size_t i = luma; i < frame.size(); ++i)
        wrong += frame[i] != (i < luma + luma / 4 ? 0xCD : 0xAB);
      EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " frame " << sequence;
    }
  }
}

}  // namespace
