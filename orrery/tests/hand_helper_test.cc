// The hand worker: the latest-frame slot, results one call late, buffer reuse and model
// loading by folder, with the oracle models of the glint_models fixture (GLINT_MODEL_DIR).
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "orrery/hand_helper.h"
#include "orrery/tests/i420_frames.h"

namespace orrery {
namespace {

using glint::hand::HandResult;
using testing::SquareFrame;

std::string ModelDir() {
  const char* dir = std::getenv("GLINT_MODEL_DIR");
  return dir ? dir : "";
}

HandResult Detect(HandHelper* helper, const std::vector<uint8_t>& frame, int w, int h) {
  HandResult out;
  std::memset(&out, 0, sizeof(out));
  EXPECT_EQ(helper->Detect(0, w, h, frame.data(), &out), 0);
  return out;
}

TEST(HandHelperTest, ResultsArriveOneCallLate) {
  HandHelper helper;
  helper.Init(ModelDir());
  const auto square = SquareFrame(640, 480, 200, 150, 64);
  const auto black = SquareFrame(640, 480, 0, 0, 0);
  // The first call returns the zero-filled record.
  EXPECT_EQ(Detect(&helper, square, 640, 480).hand_count, 0);
  helper.Flush();
  // The square's result comes with the next call, whatever that call's frame shows.
  const HandResult late = Detect(&helper, black, 640, 480);
  ASSERT_EQ(late.hand_count, 1);
  EXPECT_NEAR(late.entries[0].rect.left, 200, 16);
  EXPECT_NEAR(late.entries[0].rect.bottom, 214, 16);
  EXPECT_EQ(late.entries[0].action, 19);  // gestures are requested; white is none
  helper.Flush();
  EXPECT_EQ(Detect(&helper, square, 640, 480).hand_count, 0);
}

TEST(HandHelperTest, SizeChangeReplacesTheFrameBuffer) {
  HandHelper helper;
  struct Case {
    int width, height;
    uint32_t expected_size;
  } cases[] = {
      {640, 480, 460800}, {640, 480, 460800},
      {320, 240, 115200}, {321, 240, 115200},  // odd: not processed, the slot keeps its buffer
      {320, 0, 115200},   {-2, 240, 115200},
  };
  const uint8_t* previous = nullptr;
  uint32_t previous_size = 0;
  for (const Case& c : cases) {
    const int w = c.width > 0 ? c.width : 2, h = c.height > 0 ? c.height : 2;
    const std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2, 16);
    HandResult out;
    std::memset(&out, 0xAB, sizeof(out));
    EXPECT_EQ(helper.Detect(0, c.width, c.height, frame.data(), &out), 0);
    EXPECT_EQ(out.hand_count, 0) << "the record is copied out in any case";
    EXPECT_EQ(helper.frame_size(), c.expected_size) << c.width << "x" << c.height;
    if (c.expected_size == previous_size) {
      EXPECT_EQ(helper.frame_buffer(), previous) << c.width << "x" << c.height;
    }
    previous = helper.frame_buffer();
    previous_size = helper.frame_size();
  }
}

TEST(HandHelperTest, DestroyThenInitUsesTheNewFolder) {
  HandHelper helper;
  const auto square = SquareFrame(640, 480, 200, 150, 64);
  // A detect task left queued by an earlier call would take the next frame to the models
  // of before; the first flush lets it run.
  auto count_after_flush = [&] {
    helper.Flush();
    Detect(&helper, square, 640, 480);
    helper.Flush();
    return Detect(&helper, square, 640, 480).hand_count;
  };
  helper.Init("/nonexistent/folder");
  EXPECT_EQ(count_after_flush(), 0);
  // Models count as loaded (though they failed): a second init keeps them.
  helper.Init(ModelDir());
  EXPECT_EQ(count_after_flush(), 0);
  helper.Destroy();
  helper.Init(ModelDir());
  EXPECT_EQ(count_after_flush(), 1);
  // After a release the last stored record stays.
  helper.Destroy();
  helper.Flush();
  EXPECT_EQ(count_after_flush(), 1);
}

}  // namespace
}  // namespace orrery
