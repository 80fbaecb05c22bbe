// Image and box utilities and the error report.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "orrery/Glint/modules/utils/src/box_utils.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace {

// A size of 9 spans 10 pixels, so each full box has area 100. Shifted by 5, the boxes share 5 x 10
// = 50 of 150. A box of size 0 gives 0 although the plus-one rule would grant it one pixel and a
// ratio of 0.01, so empty boxes need their own treatment.
TEST(BoxUtilsTest, RectIoUWithPlusOneSizes) {
  struct Case {
    BoxF a, b;
    float expected;
  } cases[] = {
      {{0, 0, 9, 9}, {0, 0, 9, 9}, 1.0f},           {{0, 0, 9, 9}, {10, 0, 9, 9}, 0.0f},
      {{0, 0, 0, 0}, {0, 0, 9, 9}, 0.0f},           {{0, 0, 9, 9}, {0, 0, 0, 0}, 0.0f},
      {{0, 0, 9, 9}, {5, 0, 9, 9}, 50.0f / 150.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(RectIoU(c.a, c.b), c.expected);
}

// The match must exceed 0.25, and the last argument limits how many boxes are looked at. With 2,
// the exact match at index 2 is out of reach and index 1 wins with 50 / 150; with 10, more than
// the list holds, index 2 wins. MatchProposals gives one index per box of its first list, -1 where
// nothing matches.
TEST(BoxUtilsTest, BestMatchNeedsMoreThanAQuarter) {
  const BoxF box = {0, 0, 9, 9};
  // {0, 0, 9, 9} against {0, 0, 9, 39}: 100 / 400 = 0.25 exactly.
  const std::vector<BoxF> quarter = {{0, 0, 9, 39}};
  EXPECT_EQ(BestMatch(box, quarter, 1), -1);
  const std::vector<BoxF> boxes = {{50, 50, 9, 9}, {5, 0, 9, 9}, {0, 0, 9, 9}};
  EXPECT_EQ(BestMatch(box, boxes, 2), 1);
  EXPECT_EQ(BestMatch(box, boxes, 10), 2);
  EXPECT_EQ(BestMatch(box, {}, 3), -1);
  std::vector<int> matches;
  MatchProposals({box, {50, 50, 9, 9}, {200, 200, 4, 4}}, boxes, 3, &matches);
  EXPECT_EQ(matches, (std::vector<int>{2, 0, -1}));
}

// Mean 128 maps the byte range exactly onto -128 to 127, so nothing wraps in the 8-bit form. The
// 16-bit form also returns the number of values.
TEST(ImageProcessingTest, SubtractMean) {
  const uint8_t pixels[3] = {0, 255, 128};
  int8_t out8[3];
  SubtractMeanToInt8(pixels, out8, 3, 128);
  EXPECT_EQ(out8[0], -128);
  EXPECT_EQ(out8[1], 127);
  EXPECT_EQ(out8[2], 0);
  int16_t out16[3];
  EXPECT_EQ(SubtractMeanToInt16(pixels, out16, 3, 128), 3);
  EXPECT_EQ(out16[0], -128);
  EXPECT_EQ(out16[1], 127);
}

// A length of 31 leaves only a remainder, 32 is one full step and 33 a step plus one pixel; 0 must
// leave the outputs alone.
TEST(ImageProcessingTest, SubtractMeanInStepsMatchesThePixelByPixelForm) {
  // Lengths around the 32-pixel step, means across the byte range.
  for (int count : {0, 1, 31, 32, 33, 64, 100}) {
    for (int mean : {0, 1, 128, 255}) {
      std::vector<uint8_t> pixels(count);
      for (int i = 0; i < count; ++i)
        pixels[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<int8_t> out8(count);
      std::vector<int16_t> out16(count);
      std::vector<float> out32(count);
      SubtractMeanToInt8(pixels.data(), out8.data(), count, mean);
      SubtractMeanToInt16(pixels.data(), out16.data(), count, mean);
      SubtractMeanToFloat(pixels.data(), out32.data(), count, mean);
      for (int i = 0; i < count; ++i) {
        const int expected = pixels[i] - mean;
        // The 8-bit result wraps modulo 256 instead of saturating: pixel 11 with mean 255 gives
        // -244, stored as 12. The 16-bit and float forms keep -244.
        ASSERT_EQ(out8[i], static_cast<int8_t>(static_cast<uint8_t>(expected)))
            << count << " " << i;
        ASSERT_EQ(out16[i], expected) << count << " " << i;
        ASSERT_EQ(out32[i], static_cast<float>(expected)) << count << " " << i;
      }
    }
  }
}

TEST(ImageProcessingTest, ConvertsAndTurnsFrames) {
  // A 2 x 3 RGBA frame whose pixel (y, x) has red = 10 y + x.
  std::vector<uint8_t> rgba(2 * 3 * 4, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      rgba[(y * 3 + x) * 4] = static_cast<uint8_t>(10 * y + x);
  FrameDesc desc;
  desc.height = 2;
  // The stride is 3 for rows that hold 12 bytes, so it is not a byte count here.
  desc.width = desc.stride = 3;
  cv::Mat frame;
  desc.format = 9;
  EXPECT_FALSE(WrapFrame(rgba.data(), desc, &frame));
  desc.format = 0;
  ASSERT_TRUE(WrapFrame(rgba.data(), desc, &frame));
  // The wrapped frame points at the caller's pixels without copying, so the buffer has to outlive
  // it.
  EXPECT_EQ(frame.data, rgba.data());
  struct Case {
    int orientation, rows, cols;
    std::vector<int> red;  // row-major
  } cases[] = {
      {0, 2, 3, {0, 1, 2, 10, 11, 12}},
      {1, 3, 2, {10, 0, 11, 1, 12, 2}},  // a quarter turn clockwise
      {2, 2, 3, {12, 11, 10, 2, 1, 0}},
      {3, 3, 2, {12, 2, 11, 1, 10, 0}},  // mirror across the anti-diagonal
  };
  // For orientation 3, output row r, column c comes from source row 1 - c, column 2 - r: the first
  // output pixel is source (1, 2), red 12. Both quarter-turn forms swap rows and columns.
  for (const Case& c : cases) {
    desc.orientation = c.orientation;
    cv::Mat bgr;
    ConvertToBgr(frame, desc, &bgr);
    ASSERT_EQ(bgr.rows, c.rows);
    ASSERT_EQ(bgr.cols, c.cols);
    // Red sits in byte 0 of the RGBA input but in channel 2 of the BGR output, so reading channel
    // 2 also checks the channel swap.
    std::vector<int> red;
    for (int y = 0; y < bgr.rows; ++y)
      for (int x = 0; x < bgr.cols; ++x)
        red.push_back(bgr.at<cv::Vec3b>(y, x)[2]);
    EXPECT_EQ(red, c.red) << c.orientation;
  }
  cv::Mat bgr_frame(2, 3, CV_8UC3), shared;
  desc.format = 2;
  desc.orientation = 0;
  // A three-channel frame that needs neither conversion nor turning is handed through with shared
  // pixels, so writing to the result would change the input.
  ConvertToBgr(bgr_frame, desc, &shared);
  EXPECT_EQ(shared.data, bgr_frame.data);
}

TEST(ImageProcessingTest, RotateKnowsFourOrientationsAndTheNoOp) {
  cv::Mat image(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(Rotate(image, 99).data, image.data);
  EXPECT_EQ(Rotate(image, 0).data, image.data);
  EXPECT_EQ(Rotate(image, 1).rows, 3);
  // The report is compared as a whole, so the backslashes, the number 33 and both newlines matter.
  // FormatReport ends its text with one newline; the logged form has two.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Rotate(image, 5).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GLINT_E_LOG modules\\utils\\src\\image_processing:33: error: false in function "
            "Rotate\n\n");
}

TEST(ReportAssertTest, OmitsAnEmptyFunctionName) {
  EXPECT_EQ(FormatReport("x > 0", "", "modules\\a", 7), "modules\\a:7: error: x > 0\n");
  // The expected size is the fixed text plus all 3000 characters, so a long expression must not be
  // cut to a fixed buffer.
  EXPECT_EQ(FormatReport(std::string(3000, 'e'), "F", "f", 1).size(),
            std::string("f:1: error:  in function F\n").size() + 3000);
}

TEST(BoxUtilsTest, NowMsReadsTheWallClock) {
  // Milliseconds since 1970: after 2020 and before 2100.
  EXPECT_GT(NowMs(), 1577836800000LL);
  // The two bounds also catch a wrong unit: a count of seconds would fall below the lower one, and
  // microseconds would pass the upper one.
  EXPECT_LT(NowMs(), 4102444800000LL);
}

}  // namespace
}  // namespace glint
