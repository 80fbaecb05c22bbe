#include "orrery/Glint/modules/utils/src/image_processing.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace {

const char kModule[] = "modules\\utils\\src\\image_processing";

// The orientation step of ConvertToBgr: unknown values leave the image as it is.
void Orient(const cv::Mat& in, int32_t orientation, cv::Mat* out) {
  cv::Mat t;
  switch (orientation) {
    case 1:
      cv::transpose(in, t);
      cv::flip(t, *out, 1);
      break;
    case 2:
      cv::flip(in, *out, -1);
      break;
    case 3:
      cv::transpose(in, t);
      cv::flip(t, *out, -1);
      break;
    default:
      *out = in;
      break;
  }
}

}  // namespace

bool WrapFrame(void* pixels, const FrameDesc& desc, cv::Mat* out) {
  int type;
  if (desc.format == 0 || desc.format == 1)
    type = CV_8UC4;
  else if (desc.format == 2 || desc.format == 3)
    type = CV_8UC3;
  else
    return false;
  *out = cv::Mat(desc.height, desc.stride, type, pixels);
  return true;
}

void ConvertColor(const cv::Mat& image, int32_t format, cv::Mat* out) {
  switch (format) {
    case 0:
      cv::cvtColor(image, *out, cv::COLOR_RGBA2BGR);
      break;
    case 1:
      cv::cvtColor(image, *out, cv::COLOR_BGRA2BGR);
      break;
    case 2:
      *out = image;
      break;
    case 3:
      cv::cvtColor(image, *out, cv::COLOR_RGB2BGR);
      break;
    default:
      break;
  }
}

void ConvertToBgr(const cv::Mat& frame, const FrameDesc& desc, cv::Mat* out) {
  if (desc.format < 0 || desc.format > 3)
    return;
  cv::Mat bgr;
  ConvertColor(frame, desc.format, &bgr);
  Orient(bgr, desc.orientation, out);
}

cv::Mat Rotate(const cv::Mat& image, int32_t orientation) {
  cv::Mat dst;
  if (orientation == 0 || orientation == 99)
    return image;
  if (orientation < 1 || orientation > 3) {
    ReportAssert("false", "Rotate", kModule, 33);
    return dst;
  }
  Orient(image, orientation, &dst);
  return dst;
}

namespace {

// 32 pixels per step: the compiler maps these vectors onto the target's registers (two SSE2
// registers per byte vector on plain x86-64, one with AVX2). Loads and stores go through
// memcpy, so neither side needs to be aligned.
constexpr int kStep = 32;
typedef uint8_t Bytes32 __attribute__((vector_size(kStep)));

// out[i] = pixels[i] - mean converted to Out; for bytes the subtraction wraps modulo 256.
template <typename Out>
void SubtractMeanInSteps(const uint8_t* pixels, Out* out, int count, int mean) {
  typedef Out Out32 __attribute__((vector_size(kStep * sizeof(Out))));
  int i = 0;
  for (; i + kStep <= count; i += kStep) {
    Bytes32 bytes;
    std::memcpy(&bytes, pixels + i, sizeof(bytes));
    Out32 v;
    if constexpr (sizeof(Out) == 1) {
      // Bytes subtract unsigned, wrapping as the format wants; then reinterpreted.
      v = __builtin_convertvector(bytes - static_cast<uint8_t>(mean), Out32);
    } else {
      v = __builtin_convertvector(bytes, Out32) - static_cast<Out>(mean);
    }
    std::memcpy(out + i, &v, sizeof(v));
  }
  for (; i < count; ++i) {
    if constexpr (sizeof(Out) == 1)
      out[i] = static_cast<Out>(static_cast<uint8_t>(pixels[i] - mean));
    else
      out[i] = static_cast<Out>(pixels[i] - mean);
  }
}

}  // namespace

int SubtractMeanToInt16(const uint8_t* pixels, int16_t* out, int count, int mean) {
  SubtractMeanInSteps(pixels, out, count, mean);
  return count;
}

void SubtractMeanToInt8(const uint8_t* pixels, int8_t* out, int count, int mean) {
  SubtractMeanInSteps(pixels, out, count, mean);
}

void SubtractMeanToFloat(const uint8_t* pixels, float* out, int count, int mean) {
  SubtractMeanInSteps(pixels, out, count, mean);
}

}  // namespace glint
