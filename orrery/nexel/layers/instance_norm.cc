/*
 * Normalises each channel by its own mean and deviation over the positions of an image.
 * LoadWeights binds the bottom and, for affine layers, reads gamma and beta; Init sizes the two
 * per-channel work arrays. Forward makes two passes: the first gathers sums, which are then turned
 * in place into coefficients, and the second applies them.
 */
#include <cmath>
#include <cstring>

#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/log.h"

namespace nexel {

int InstanceNormLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  if (BindParamBottom(store) != 0)
    return 3;
  // Without the affine flag nothing is taken from the stream and *used stays 0.
  if (!affine_)
    return 0;
  if (gamma_type_ != beta_type_)
    return Reject("gamma_type_ == beta_type_");
  ParamReader reader(this, cursor, **store);
  if (!ReadGammaBeta(&reader, bottom_blob_->Num()))
    return 1;
  *used = reader.used();
  return 0;
}

int InstanceNormLayer::Init(StorePtr store) {
  if (CheckFloatBottomAndTop() != 0)
    return 1;
  const int32_t c = bottom_blob_->Channel();
  // Forward indexes gamma and beta by the bottom's channel, so a changed count would run past them
  // or leave some unused.
  if (affine_ && c != param_channels_)
    return Reject("bottom channel count as when the parameters were loaded");
  ShapeTopAsBottom(store);
  if (mean_.size() < static_cast<size_t>(c)) {
    mean_.resize(static_cast<size_t>(c));
    square_.resize(static_cast<size_t>(c));
  }
  return 0;
}

int InstanceNormLayer::Forward() {
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  const int64_t positions = Positions();
  float* mean = mean_.data();
  float* sq = square_.data();
  for (int32_t i = 0; i < c; ++i)
    mean[i] = sq[i] = 0.0f;
  for (int64_t p = 0; p < positions; ++p) {
    const float* x = in + p * c;
    for (int32_t i = 0; i < c; ++i) {
      mean[i] += x[i];
      sq[i] += x[i] * x[i];
    }
  }
  const float count = static_cast<float>(positions);
  // With the affine flag mean_ becomes the per-channel multiplier and square_ the offset;
  // without it they hold the mean and 1 / deviation.
  const float* gamma = affine_ ? gamma_blob_->FloatData() : nullptr;
  const float* beta = affine_ ? beta_blob_->FloatData() : nullptr;
  for (int32_t i = 0; i < c; ++i) {
    const float m = mean[i] / count;
    // Variance is the mean of squares minus the squared mean: values 1 and 3 give 10 / 2 - 2 x 2 =
    // 1. Epsilon keeps a constant channel from dividing by zero.
    const float inv = 1.0f / std::sqrt(sq[i] / count - m * m + epsilon_);
    if (affine_) {
      mean[i] = inv * gamma[i];
      // Expands (x - m) x inv x gamma + beta into x x scale + offset, so the second pass needs one
      // multiply and one add.
      sq[i] = beta[i] - inv * gamma[i] * m;
    } else {
      mean[i] = m;
      sq[i] = inv;
    }
  }
  for (int64_t p = 0; p < positions; ++p) {
    const float* x = in + p * c;
    float* y = out + p * c;
    if (affine_) {
      for (int32_t i = 0; i < c; ++i)
        y[i] = x[i] * mean[i] + sq[i];
    } else {
      for (int32_t i = 0; i < c; ++i)
        y[i] = (x[i] - mean[i]) * sq[i];
    }
    if (relu_term_) {
      for (int32_t i = 0; i < c; ++i)
        y[i] = y[i] < 0.0f ? 0.0f : y[i];
    }
  }
  return 0;
}

void InstanceNormLayer::CheckParams() {
  const char* failed = FirstFailedCondition({
      {top_type_ == 4, "top_type_ == 4"},
      {gamma_type_ == beta_type_, "gamma_type_ == beta_type_"},
  });
  if (failed)
    Reject(failed);
}

}  // namespace nexel
