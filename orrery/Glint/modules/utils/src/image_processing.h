// Image routines shared by the hand SDK and the detector: wrapping a caller's frame,
// colour conversion to BGR, turning images upright, and filling network inputs from 8-bit
// pixels. Stateless and reentrant.
#ifndef ORRERY_GLINT_MODULES_UTILS_SRC_IMAGE_PROCESSING_H_
#define ORRERY_GLINT_MODULES_UTILS_SRC_IMAGE_PROCESSING_H_

#include <cstdint>

#include <opencv2/core.hpp>

namespace glint {

// One caller frame. Formats: 0 RGBA, 1 BGRA, 2 BGR, 3 RGB. Orientation 0 to 3.
struct FrameDesc {
  int32_t height = 0;
  int32_t width = 0;
  int32_t stride = 0;  // in pixels
  int32_t reserved = 0;
  int32_t zero0 = 0;
  int32_t zero1 = 0;
  int32_t format = 0;
  int32_t orientation = 0;
};

// out becomes an image over |pixels| (no copy); false for an unknown format.
bool WrapFrame(void* pixels, const FrameDesc& desc, cv::Mat* out);
// Colour by desc.format, then the orientation step.
void ConvertToBgr(const cv::Mat& frame, const FrameDesc& desc, cv::Mat* out);
// The colour step alone; format 2 shares the input.
void ConvertColor(const cv::Mat& image, int32_t format, cv::Mat* out);
// The orientation step alone: 0 and 99 share the image; others report and return an
// empty image.
cv::Mat Rotate(const cv::Mat& image, int32_t orientation);

// The network input fills: 32 pixels per step, the rest one by one.
// out[i] = pixels[i] - mean as int16; returns count.
int SubtractMeanToInt16(const uint8_t* pixels, int16_t* out, int count, int mean);
// out[i] = (pixels[i] - mean) modulo 256 as int8.
void SubtractMeanToInt8(const uint8_t* pixels, int8_t* out, int count, int mean);
// out[i] = pixels[i] - mean as float.
void SubtractMeanToFloat(const uint8_t* pixels, float* out, int count, int mean);

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_UTILS_SRC_IMAGE_PROCESSING_H_
