/*
 * Holds the activation layers' shared steps and the softmax over the channels of each position.
 * ShapeTop gives the top the bottom's shape and registers it. Forward then handles two channels
 * with a closed form that leaves the bottom unchanged, while other counts first rescale the bottom
 * in place.
 */
#include <cmath>

#include "orrery/nexel/kernels/vector_math.h"
#include "orrery/nexel/layers/activation.h"
#include "orrery/nexel/log.h"

namespace nexel {

int ActivationLayer::ShapeTop(StorePtr store, int32_t fl) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  // Every blob the engine's layers produce is float.
  if (bottom_blob_->DataType() != 4)
    return Reject("bottom holds float values");
  top_blob_->SetShape(bottom_blob_->Num(), bottom_blob_->Height(), bottom_blob_->Width(),
                      bottom_blob_->Channel(), 4, fl);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

void ActivationLayer::ScaleFixedPointBottom() {
  // A nonzero requested type overrides the stored one, which is how float storage can still hold
  // fixed-point values.
  const int32_t declared =
      bottom_blob_->RequestedType() != 0 ? bottom_blob_->RequestedType() : bottom_blob_->DataType();
  if (declared == 4)
    return;
  // The scale is 2 to the power -fl: with fl = 3, a stored 12 becomes 1.5. The product overwrites
  // the bottom, so a second call on the same values would scale them again.
  const float scale = std::ldexp(1.0f, -bottom_blob_->Fl());
  float* v = bottom_blob_->FloatData();
  const int32_t count = bottom_blob_->Count();
  for (int32_t i = 0; i < count; ++i)
    v[i] *= scale;
}

int SoftmaxLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  return 0;
}

int SoftmaxLayer::Init(StorePtr store) {
  if (int result = ShapeTop(store, 0); result != 0)
    return result;
  top_blob_->SetFl(0);
  return 0;
}

int SoftmaxLayer::Forward() {
  float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  if (c == 2) {
    // Two classes: p0 = 1 / (exp(x1 - x0) + 1), for the first image's positions.
    const float scale = std::ldexp(1.0f, -bottom_blob_->Fl());
    const int32_t positions = top_blob_->Height() * top_blob_->Width();
    for (int32_t i = 0; i < positions; ++i) {
      const float d = (in[2 * i + 1] - in[2 * i]) * scale;
      const float p0 = 1.0f / (std::exp(d) + 1.0f);
      out[2 * i] = p0;
      // Taking the rest from 1 avoids a second exponential; equal inputs give 0.5 and 0.5.
      out[2 * i + 1] = 1.0f - p0;
    }
    return 0;
  }
  ScaleFixedPointBottom();
  SoftmaxPositions(in, out, bottom_blob_->Count() / c, c, eight_lane_math_);
  return 0;
}

}  // namespace nexel
