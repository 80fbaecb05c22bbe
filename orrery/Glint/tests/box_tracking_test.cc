// Tracking geometry: overlaps, the blend that steadies a tracked box, the crop square and the
// box-regression update.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "orrery/Glint/modules/hand/src/box_tracking.h"
#include "orrery/Glint/modules/utils/src/box_utils.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"

namespace glint {
namespace hand {
namespace {

TEST(BoxTrackingTest, BoxIoUWithoutPlusOne) {
  struct Case {
    BoxI a, b;
    float expected;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0f},  {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.0f / 150.0f},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 0.0f},  // touching edges
      {{0, 0, 10, 10}, {30, 30, 5, 5}, 0.0f},  {{0, 0, 10, 10}, {2, 2, 5, 5}, 25.0f / 100.0f},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},  // empty boxes do not divide by zero
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(BoxIoU(c.a, c.b), c.expected);
    EXPECT_FLOAT_EQ(BoxIoU(c.b, c.a), c.expected);
  }
}

TEST(BoxTrackingTest, BlendBoxFollowsByOverlapToTheSixth) {
  struct Case {
    BoxI now, old, expected;
  } cases[] = {
      {{40, 50, 60, 70}, {0, 0, 0, 0}, {40, 50, 60, 70}},        // no old box: the new one
      {{40, 50, 60, 70}, {40, 50, 60, 70}, {40, 50, 60, 70}},    // identical: still
      {{200, 200, 50, 50}, {0, 0, 50, 50}, {200, 200, 50, 50}},  // disjoint: the new box
      // IoU 0.9802, weight 0.8874: a one-pixel jitter is absorbed.
      {{1, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}},
      // IoU 1/3, weight 0.00137: a large move is followed, truncated toward zero.
      {{50, 0, 100, 100}, {0, 0, 100, 100}, {49, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    const BoxI got = BlendBox(c.now, c.old);
    EXPECT_EQ(got, c.expected) << got.x << "," << got.y << "," << got.width << "," << got.height;
  }
}

TEST(BoxTrackingTest, ProposalMatchesTrackedHandAboveAQuarter) {
  // RectIoU counts +1 pixel: {0,0,99,99} is 100 x 100. Shifting by s gives (100-s)/(100+s).
  struct Case {
    float shift;
    bool matched;
  } cases[] = {
      {33, true},
      {59, true},   // 41 / 159 = 0.258
      {60, false},  // 40 / 160 = 0.25 exactly
  };
  const BoxF tracked = {0, 0, 99, 99};
  for (const Case& c : cases)
    EXPECT_EQ(BestMatch(tracked, {{c.shift, 0, 99, 99}}, 1) == 0, c.matched) << c.shift;
  // The best proposal among the first n wins, not the first above the threshold.
  const std::vector<BoxF> proposals = {{40, 0, 99, 99}, {10, 0, 99, 99}, {0, 0, 99, 99}};
  EXPECT_EQ(BestMatch(tracked, proposals, 2), 1);
  EXPECT_EQ(BestMatch(tracked, proposals, 3), 2);
}

TEST(BoxTrackingTest, SquareAroundBox) {
  struct Case {
    BoxI box;
    bool ok;
    RegressionSquare expected;
  } cases[] = {
      {{100, 100, 50, 50}, true, {85, 85, 80}},
      {{600, 440, 50, 40}, true, {560, 400, 80}},  // pushed back inside
      {{0, 0, 50, 50}, true, {0, 0, 80}},          // negative corner clamped to 0
      {{0, 0, 1000, 1000}, true, {160, 0, 480}},   // side limited by the frame
      {{0, 0, 0, 0}, false, {}},
      {{5, 5, 0, 0}, false, {}},  // side 0
  };
  for (const Case& c : cases) {
    RegressionSquare square;
    ASSERT_EQ(SquareAroundBox(c.box, 640, 480, 1.6f, &square), c.ok) << c.box.x;
    if (!c.ok)
      continue;
    EXPECT_EQ(square.x0, c.expected.x0);
    EXPECT_EQ(square.y0, c.expected.y0);
    EXPECT_EQ(square.side, c.expected.side);
  }
}

TEST(BoxTrackingTest, ApplyBoxRegression) {
  const RegressionSquare square = {85, 85, 80};
  const RegressionSquare corner = {0, 0, 80};
  struct Case {
    const char* name;
    float prob;
    float margins[4];
    RegressionSquare square;
    RegressionRecord before;
    int code;
    RegressionRecord after;
  } cases[] = {
      {"kept at 0.85",
       0.85f,
       {0.1875f, 0.1875f, 0.1875f, 0.1875f},
       square,
       {{90, 90, 60, 60}, 0.9f},
       0,
       {{100, 100, 50, 50}, 0.85f}},
      {"dropped at 0.84",
       0.84f,
       {0.1875f, 0.1875f, 0.1875f, 0.1875f},
       square,
       {{90, 90, 60, 60}, 0.9f},
       -1,
       {{90, 90, 60, 60}, 0.9f}},
      {"too small",
       0.99f,
       {0.45f, 0.45f, 0.45f, 0.45f},
       square,
       {{90, 90, 60, 60}, 0.9f},
       -1,
       {{0, 0, 60, 0}, 0.0f}},
      // The caps use the previous record's position: 640 - 600 - 1 columns remain.
      {"width capped",
       0.9f,
       {0.0f, 0.0f, 0.0f, 0.0f},
       square,
       {{600, 90, 60, 60}, 0.9f},
       0,
       {{85, 85, 39, 80}, 0.9f}},
      {"negative margin clamps to 0",
       0.9f,
       {-0.5f, 0.0f, 0.0f, 0.0f},
       corner,
       {{0, 0, 60, 60}, 0.9f},
       0,
       {{0, 0, 120, 80}, 0.9f}},
  };
  for (const Case& c : cases) {
    RegressionRecord record = c.before;
    EXPECT_EQ(ApplyBoxRegression(c.prob, c.margins, c.square, 640, 480, &record), c.code) << c.name;
    EXPECT_EQ(record.box, c.after.box) << c.name << ": " << record.box.x << "," << record.box.y
                                       << "," << record.box.width << "," << record.box.height;
    EXPECT_FLOAT_EQ(record.score, c.after.score) << c.name;
  }
}

// A box found in the upright image maps back onto the same pixels of the camera frame: the
// frame is marked at a known rectangle, turned upright by ConvertToBgr, the mark's bounding
// box is found there and mapped back.
TEST(BoxTrackingTest, MapBoxToFrameUndoesTheUprightTurn) {
  const int width = 64, height = 48;
  const BoxF mark = {5, 7, 10, 20};  // columns 5..15, rows 7..27 inclusive
  std::vector<uint8_t> rgba(width * height * 4, 0);
  for (int y = 7; y <= 27; ++y)
    for (int x = 5; x <= 15; ++x)
      rgba[(y * width + x) * 4] = 255;
  for (int orientation : {0, 1, 2, 3, 7}) {
    FrameDesc desc;
    desc.width = width;
    desc.height = height;
    desc.stride = width;
    desc.format = 0;
    desc.orientation = orientation;
    cv::Mat frame, upright;
    ASSERT_TRUE(WrapFrame(rgba.data(), desc, &frame));
    ConvertToBgr(frame, desc, &upright);
    int min_x = upright.cols, min_y = upright.rows, max_x = -1, max_y = -1;
    for (int y = 0; y < upright.rows; ++y) {
      for (int x = 0; x < upright.cols; ++x) {
        if (upright.at<cv::Vec3b>(y, x)[2] == 255) {
          min_x = std::min(min_x, x);
          max_x = std::max(max_x, x);
          min_y = std::min(min_y, y);
          max_y = std::max(max_y, y);
        }
      }
    }
    const BoxF found = {static_cast<float>(min_x), static_cast<float>(min_y),
                        static_cast<float>(max_x - min_x), static_cast<float>(max_y - min_y)};
    const BoxF back = MapBoxToFrame(found, upright.cols, upright.rows, orientation);
    EXPECT_FLOAT_EQ(back.x, mark.x) << orientation;
    EXPECT_FLOAT_EQ(back.y, mark.y) << orientation;
    EXPECT_FLOAT_EQ(back.width, mark.width) << orientation;
    EXPECT_FLOAT_EQ(back.height, mark.height) << orientation;
  }
}

}  // namespace
}  // namespace hand
}  // namespace glint
