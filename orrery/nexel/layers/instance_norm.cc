#include <cmath>
#include <cstring>

#include "orrery/nexel/layers/norm_params.h"
#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/log.h"

namespace nexel {

int InstanceNormLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&epsilon_exponent_);
  fields.Flag(&affine_);
  fields.Flag(&relu_term_);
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
  epsilon_ = TenToThe(epsilon_exponent_);
  return 0;
}

int InstanceNormLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  param_channels_ = bottom_blob_->Channel();
  if (!affine_)
    return 0;
  if (gamma_type_ != beta_type_)
    return Reject("gamma_type_ == beta_type_");
  ParamReader reader(this, cursor, **store);
  gamma_blob_ = std::make_unique<Blob>(layer_name_ + "_gamma");
  beta_blob_ = std::make_unique<Blob>(layer_name_ + "_beta");
  if (!reader.Read(gamma_blob_.get(), bottom_blob_->Num(), param_channels_, gamma_type_, gamma_fl_,
                   "gamma_type_ == 4") ||
      !reader.Read(beta_blob_.get(), bottom_blob_->Num(), param_channels_, beta_type_, beta_fl_,
                   "beta_type_ == 4"))
    return 1;
  *used = reader.used();
  return 0;
}

int InstanceNormLayer::Init(StorePtr store) {
  if (CheckFloatBottomAndTop() != 0)
    return 1;
  const Blob* b = bottom_blob_;
  if (affine_ && b->Channel() != param_channels_)
    return Reject("bottom channel count as when the parameters were loaded");
  ShapeTopLikeBottom(store, top_blob_name_);
  top_blob_->SetRequestedType(b->RequestedType() != 0 ? b->RequestedType() : b->DataType());
  if (mean_.size() < static_cast<size_t>(b->Channel())) {
    mean_.resize(static_cast<size_t>(b->Channel()));
    square_.resize(static_cast<size_t>(b->Channel()));
  }
  return 0;
}

int InstanceNormLayer::Forward() {
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  const int64_t positions = int64_t{bottom_blob_->Height()} * bottom_blob_->Width();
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
    const float inv = 1.0f / std::sqrt(sq[i] / count - m * m + epsilon_);
    if (affine_) {
      mean[i] = inv * gamma[i];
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
  if (top_type_ != 4)
    Reject("top_type_ == 4");
  else if (gamma_type_ != beta_type_)
    Reject("gamma_type_ == beta_type_");
}

}  // namespace nexel
