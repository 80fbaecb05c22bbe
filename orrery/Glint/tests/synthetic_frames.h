// Synthetic camera frames for the hand SDK's tests and tools: a dark RGBA frame with filled
// squares and dots, which the oracle models see as hands (bright squares), gestures (tinted
// squares) and key points (the brightest dot).
#ifndef ORRERY_GLINT_TESTS_SYNTHETIC_FRAMES_H_
#define ORRERY_GLINT_TESTS_SYNTHETIC_FRAMES_H_

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace glint {
namespace testing {

struct Rgb {
  int r, g, b;
};

// Colours the oracle models read: white is a hand without a gesture; the tints are fist (11),
// open hand (5) and namaste (9); grey leaves room for a brighter dot.
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kFistRed = {255, 215, 215};
constexpr Rgb kOpenGreen = {215, 255, 215};
constexpr Rgb kNamasteBlue = {215, 215, 255};
constexpr Rgb kGrey = {230, 230, 230};

// A black RGBA frame (bytes R, G, B, A in memory order).
inline cv::Mat BlackFrame(int width, int height) {
  return cv::Mat(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
}

inline void FillSquare(cv::Mat* frame, int x, int y, int size, Rgb colour) {
  cv::rectangle(*frame, cv::Rect(x, y, size, size), cv::Scalar(colour.r, colour.g, colour.b, 255),
                cv::FILLED);
}

}  // namespace testing
}  // namespace glint

#endif  // ORRERY_GLINT_TESTS_SYNTHETIC_FRAMES_H_
