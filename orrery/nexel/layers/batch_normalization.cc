#include <cmath>

#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/norm_params.h"
#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/log.h"

namespace nexel {

int BNLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  int32_t exponent = 0;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&exponent);
  fields.Flag(&affine_);
  fields.Flag(&relu_term_);
  fields.Int(&mean_type_);
  fields.Int(&mean_fl_);
  fields.Int(&var_type_);
  fields.Int(&var_fl_);
  fields.Int(&gamma_type_);
  fields.Int(&gamma_fl_);
  fields.Int(&beta_type_);
  fields.Int(&beta_fl_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  epsilon_ = TenToThe(exponent);
  return 0;
}

int BNLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  const int32_t num = bottom_blob_->Num();
  const int32_t c = bottom_blob_->Channel();
  param_channels_ = c;
  if (gamma_type_ != beta_type_)
    return Reject("gamma_type_ == beta_type_");
  if (mean_type_ != var_type_)
    return Reject("mean_type_ == var_type_");
  ParamReader reader(this, cursor, **store);
  gamma_blob_ = std::make_unique<Blob>(layer_name_ + "_gamma");
  beta_blob_ = std::make_unique<Blob>(layer_name_ + "_beta");
  mean_blob_ = std::make_unique<Blob>(layer_name_ + "_mean");
  var_blob_ = std::make_unique<Blob>(layer_name_ + "_var");
  if (affine_) {
    if (!reader.Read(gamma_blob_.get(), num, c, gamma_type_, gamma_fl_, "gamma_type_ == 4") ||
        !reader.Read(beta_blob_.get(), num, c, beta_type_, beta_fl_, "beta_type_ == 4"))
      return 1;
  } else {
    // Not in the stream: the identity scale and no shift, as floats whatever was declared.
    if (!ShapeFits(num, 1, 1, c, 4) || gamma_blob_->Reshape(num, 1, 1, c, 4, gamma_fl_) != 0 ||
        beta_blob_->Reshape(num, 1, 1, c, 4, beta_fl_) != 0)
      return Reject("parameters fit in memory");
    for (int32_t i = 0; i < c; ++i) {
      gamma_blob_->FloatData()[i] = 1.0f;
      beta_blob_->FloatData()[i] = 0.0f;
    }
  }
  if (!reader.Read(mean_blob_.get(), num, c, mean_type_, mean_fl_, "mean_type_ == 4") ||
      !reader.Read(var_blob_.get(), num, c, var_type_, var_fl_, "var_type_ == 4"))
    return 1;
  *used = reader.used();
  float* scale = gamma_blob_->FloatData();
  float* shift = beta_blob_->FloatData();
  const float* mean = mean_blob_->FloatData();
  const float* var = var_blob_->FloatData();
  for (int32_t i = 0; i < c; ++i) {
    const float inv = 1.0f / std::sqrt(var[i] + epsilon_);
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
  const Blob* b = bottom_blob_;
  if (b->Channel() != param_channels_)
    return Reject("bottom channel count as when the parameters were loaded");
  ShapeTopLikeBottom(store, top_blob_name_);
  top_blob_->SetRequestedType(b->RequestedType() != 0 ? b->RequestedType() : b->DataType());
  return 0;
}

int BNLayer::Forward() {
  if (bottom_blob_->DataType() != 4)
    return 2;
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  const int64_t positions = int64_t{bottom_blob_->Height()} * bottom_blob_->Width();
  const float* scale = gamma_blob_->FloatData();
  const float* shift = beta_blob_->FloatData();
  ChannelMapFloat(in, scale, shift, out, positions, c,
                  relu_term_ ? ChannelRelu::kKeepNan : ChannelRelu::kNone, wide_vectors_);
  return 0;
}

void BNLayer::CheckParams() {
  if (top_type_ != 4)
    Reject("top_type_ == 4");
  else if (gamma_type_ != beta_type_)
    Reject("gamma_type_ == beta_type_");
  else if (mean_type_ != var_type_)
    Reject("mean_type_ == var_type_");
}

}  // namespace nexel
