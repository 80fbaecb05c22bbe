/*
 * Parses and runs layers that apply one function, kernel_, to each value of the bottom; the
 * constructor arguments choose that function.
 */
#include "orrery/nexel/kernels/vector_math.h"
#include "orrery/nexel/layers/activation.h"

namespace nexel {

SigmoidLayer::SigmoidLayer() : ElementActivationLayer(SigmoidFloat, true) {}

TanhLayer::TanhLayer() : ElementActivationLayer(TanhFloat, false) {}

int ElementActivationLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  // Reading a type from a line without one would consume the fraction length that comes next.
  if (line_has_top_type_)
    fields.Int(&top_type_);
  fields.Int(&top_fl_);
  return fields.overflowed() ? Reject("a number beyond 32 bits") : 0;
}

int ElementActivationLayer::Forward() {
  if (!bottom_blob_->Data() || !top_blob_->Data())
    return 0;
  // Must precede kernel_, which reads the bottom as floats.
  ScaleFixedPointBottom();
  kernel_(bottom_blob_->FloatData(), top_blob_->FloatData(), bottom_blob_->Count(),
          eight_lane_math_);
  return 0;
}

}  // namespace nexel
