/*
 * Reads a sigmoid layer's line, then maps the bottom's floats through the sigmoid into the top,
 * doing nothing while either blob has no data.
 */
#include <cmath>

#include "orrery/nexel/kernels/vector_math.h"
#include "orrery/nexel/layers/activation.h"

namespace nexel {

int SigmoidLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  return fields.overflowed() ? Reject("a number beyond 32 bits") : 0;
}

int SigmoidLayer::Forward() {
  if (!bottom_blob_->Data() || !top_blob_->Data())
    return 0;
  // Runs before the kernel because it rescales the bottom in place, and SigmoidFloat takes no
  // fraction length.
  ScaleFixedPointBottom();
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  const int32_t count = bottom_blob_->Count();
  SigmoidFloat(in, out, count, eight_lane_math_);
  return 0;
}

}  // namespace nexel
