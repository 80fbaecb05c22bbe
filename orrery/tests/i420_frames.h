// Synthetic I420 camera frames for orrery's tests, tools and benchmark: an RGBA frame of
// squares (see orrery/Glint/tests/synthetic_frames.h) turned into one contiguous I420 buffer
// (Y plane, then U, then V) by libyuv, the inverse of the worker's conversion.
#ifndef ORRERY_TESTS_I420_FRAMES_H_
#define ORRERY_TESTS_I420_FRAMES_H_

#include <cstdint>
#include <vector>

#include <libyuv/convert.h>

#include "orrery/Glint/tests/synthetic_frames.h"

namespace orrery {
namespace testing {

inline std::vector<uint8_t> ToI420(const cv::Mat& rgba) {
  const int w = rgba.cols, h = rgba.rows;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = out.data();
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(w) * h / 4;
  libyuv::ABGRToI420(rgba.data, static_cast<int>(rgba.step[0]), y, w, u, w / 2, v, w / 2, w, h);
  return out;
}

// A black I420 frame with one square (size 0: none).
inline std::vector<uint8_t> SquareFrame(int width,
                                        int height,
                                        int x,
                                        int y,
                                        int size,
                                        glint::testing::Rgb colour = glint::testing::kWhite) {
  cv::Mat rgba = glint::testing::BlackFrame(width, height);
  if (size > 0)
    glint::testing::FillSquare(&rgba, x, y, size, colour);
  return ToI420(rgba);
}

}  // namespace testing
}  // namespace orrery

#endif  // ORRERY_TESTS_I420_FRAMES_H_
