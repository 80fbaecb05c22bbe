/*
 * Folds batch normalization into one scale and one shift per channel at load time, so that Forward
 * needs no mean, variance or square root. LoadWeights reads the arrays and overwrites gamma and
 * beta with the folded values, which are all that Forward takes from them. Init refuses to run
 * before the bottom is bound and gamma exists.
 */
#include <cmath>

#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/log.h"

namespace nexel {

void BNLayer::ParseOwnFields(LineFields* fields) {
  fields->Int(&mean_type_);
  fields->Int(&mean_fl_);
  fields->Int(&var_type_);
  fields->Int(&var_fl_);
}

int BNLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  if (BindParamBottom(store) != 0)
    return 3;
  const int32_t num = bottom_blob_->Num();
  const int32_t c = param_channels_;
  if (gamma_type_ != beta_type_)
    return Reject("gamma_type_ == beta_type_");
  if (mean_type_ != var_type_)
    return Reject("mean_type_ == var_type_");
  ParamReader reader(this, cursor, **store);
  mean_blob_ = std::make_unique<Blob>(layer_name_ + "_mean");
  var_blob_ = std::make_unique<Blob>(layer_name_ + "_var");
  if (affine_) {
    if (!ReadGammaBeta(&reader, num))
      return 1;
  } else {
    // Not in the stream: the identity scale and no shift, as floats whatever was declared.
    gamma_blob_ = std::make_unique<Blob>(layer_name_ + "_gamma");
    beta_blob_ = std::make_unique<Blob>(layer_name_ + "_beta");
    if (!ShapeFits(num, 1, 1, c, 4) || gamma_blob_->Reshape(num, 1, 1, c, 4, gamma_fl_) != 0 ||
        beta_blob_->Reshape(num, 1, 1, c, 4, beta_fl_) != 0)
      return Reject("parameters fit in memory");
    for (int32_t i = 0; i < c; ++i) {
      gamma_blob_->FloatData()[i] = 1.0f;
      beta_blob_->FloatData()[i] = 0.0f;
    }
  }
  // Mean and variance follow gamma and beta in the stream, or come first when the line declares no
  // affine part.
  if (!reader.Read(mean_blob_.get(), num, c, mean_type_, mean_fl_, "mean_type_ == 4") ||
      !reader.Read(var_blob_.get(), num, c, var_type_, var_fl_, "var_type_ == 4"))
    return 1;
  *used = reader.used();
  float* scale = gamma_blob_->FloatData();
  float* shift = beta_blob_->FloatData();
  const float* mean = mean_blob_->FloatData();
  const float* var = var_blob_->FloatData();
  // Rewrites gamma x (x - mean) / sqrt(var + epsilon) + beta as scale x + shift. With var +
  // epsilon = 4, gamma 2, mean 3 and beta 1, inv is 0.5, the scale 1 and the shift 1 - 3 x 2 x 0.5
  // = -2; an input of 5 gives 3 either way.
  for (int32_t i = 0; i < c; ++i) {
    const float inv = 1.0f / std::sqrt(var[i] + epsilon_);
    // Kept aside because scale[i] is overwritten before the shift is computed from the old gamma.
    const float gamma = scale[i];
    scale[i] = gamma * inv;
    shift[i] = shift[i] - mean[i] * gamma * inv;
  }
  return 0;
}

int BNLayer::Init(StorePtr store) {
  if (!bottom_blob_ || !gamma_blob_)
    return Reject("parameters loaded before Init");
  if (top_type_ != 4)
    return Reject("top_type_ == 4");
  // The folded arrays were sized by the old channel count; a wider bottom would read past them.
  if (bottom_blob_->Channel() != param_channels_)
    return Reject("bottom channel count as when the parameters were loaded");
  ShapeTopAsBottom(store);
  return 0;
}

int BNLayer::Forward() {
  if (bottom_blob_->DataType() != 4)
    return 2;
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  ChannelMapFloat(in, gamma_blob_->FloatData(), beta_blob_->FloatData(), out, Positions(),
                  bottom_blob_->Channel(), relu_term_ ? ChannelRelu::kKeepNan : ChannelRelu::kNone,
                  wide_vectors_);
  return 0;
}

void BNLayer::CheckParams() {
  const char* failed = FirstFailedCondition({
      {top_type_ == 4, "top_type_ == 4"},
      {gamma_type_ == beta_type_, "gamma_type_ == beta_type_"},
      {mean_type_ == var_type_, "mean_type_ == var_type_"},
  });
  if (failed)
    Reject(failed);
}

}  // namespace nexel
