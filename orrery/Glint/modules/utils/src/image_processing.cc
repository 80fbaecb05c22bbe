#include "orrery/Glint/modules/utils/src/image_processing.h"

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

int SubtractMeanToInt16(const uint8_t* pixels, int16_t* out, int count, int mean) {
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(pixels[i] - mean);
  return count;
}

void SubtractMeanToInt8(const uint8_t* pixels, int8_t* out, int count, int mean) {
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<int8_t>(static_cast<uint8_t>(pixels[i] - mean));
}

}  // namespace glint
