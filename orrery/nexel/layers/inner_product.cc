#include "orrery/nexel/layers/inner_product.h"

#include <cmath>
#include <cstring>

#include "orrery/nexel/fixed_point.h"
#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/log.h"

namespace nexel {

InnerProductLayer::InnerProductLayer() : gemm_(std::make_unique<Gemm>()) {}

InnerProductLayer::~InnerProductLayer() = default;

int InnerProductLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&num_kernel_);
  fields.WeightedTail(&bias_term_, &relu_term_, &weight_type_, &weight_fl_, &bias_type_, &bias_fl_,
                      &top_type_, &top_fl_, &bottom_blob_name_, &top_blob_name_);
  if (top_blob_name_ != layer_name_) {
    Print("ERROR!! layer_name top_name should same %s, %s!!", layer_name_.c_str(),
          top_blob_name_.c_str());
    top_blob_name_ = layer_name_;
  }
  ComputeInFloat(&weight_type_, &bias_type_, &top_type_, &declared_weight_type_,
                 &declared_bias_type_, &declared_top_type_, top_blob_.get());
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int InnerProductLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = (*store)->FindBlob(bottom_blob_name_ + "_output");
  if (!bottom_blob_) {
    Print("%s InnerProduct bottom error name = %s", layer_name_.c_str(), bottom_blob_name_.c_str());
    return 3;
  }
  bottom_type_ = bottom_blob_->DataType();
  if (num_kernel_ < 1)
    return Reject("num_kernel_ >= 1");
  if (declared_weight_type_ != 1 && declared_weight_type_ != 2 && declared_weight_type_ != 4)
    return Reject("weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4");
  if (bias_term_ && declared_bias_type_ != 1 && declared_bias_type_ != 2 &&
      declared_bias_type_ != 4)
    return Reject("bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4");
  if (declared_top_type_ != 1 && declared_top_type_ != 2 && declared_top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  if (bias_term_ && declared_weight_type_ == 4 && declared_bias_type_ != 4)
    return Reject("bias_type_ == 4 with float weights");
  const int64_t k =
      int64_t{bottom_blob_->Height()} * bottom_blob_->Width() * bottom_blob_->Channel();
  if (!ShapeFits(num_kernel_, 1, 1, k, 4))
    return Reject("num_kernel x bottom size fits in memory");
  const int64_t count = num_kernel_ * k;
  const MemStore& ms = **store;
  const int64_t weight_bytes = ms.WeightBytes(cursor, count, declared_weight_type_);
  const int64_t bias_bytes = bias_term_ ? int64_t{declared_bias_type_} * num_kernel_ : 0;
  if (weight_bytes < 0 || static_cast<uint64_t>(weight_bytes + bias_bytes) > cursor.remaining)
    return Reject("weights within the weight stream");
  weight_blob_ = std::make_unique<Blob>(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(k), 4, weight_fl_) != 0)
    return 1;
  Blob decoded_store;
  DecodedWeights decoded = ms.DecodeWeights(&decoded_store, cursor, count, declared_weight_type_);
  if (!decoded.data)
    return Reject("weights within the weight stream");
  if (decoded.type != declared_weight_type_)
    return Reject("weight encoding delivers the declared weight type");
  float* w = weight_blob_->FloatData();
  if (decoded.type == 4) {
    std::memcpy(w, decoded.data, static_cast<size_t>(count) * 4);
  } else {
    for (int64_t i = 0; i < count; ++i)
      w[i] = static_cast<float>(ReadInteger(decoded.data, i, decoded.type));
  }
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());
  bias_blob_ = std::make_unique<Blob>(layer_name_ + "_bias_blob");
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_term_ ? bias_fl_ : 0) != 0)
    return 1;
  if (bias_term_) {
    const uint8_t* pos = cursor.pos + weight_bytes;
    float* b = bias_blob_->FloatData();
    if (declared_weight_type_ == 4) {
      std::memcpy(b, pos, static_cast<size_t>(bias_bytes));
    } else {
      const int64_t s = int64_t{bottom_blob_->Fl()} + weight_fl_ - bias_fl_;
      if (s < -31 || s > 31)
        return Reject("-31 <= bottom fl + weight_fl_ - bias_fl_ <= 31");
      for (int32_t m = 0; m < num_kernel_; ++m)
        b[m] = static_cast<float>(
            AlignBias(ReadInteger(pos, m, declared_bias_type_), static_cast<int32_t>(s)));
    }
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  } else {
    // The packed kernel always adds a bias.
    std::memset(bias_blob_->FloatData(), 0, sizeof(float) * num_kernel_);
  }
  packed_weights_ = PackConvWeights(w, num_kernel_, static_cast<int32_t>(k));
  *used = static_cast<int32_t>(weight_bytes + bias_bytes);
  return 0;
}

int InnerProductLayer::Init(StorePtr store) {
  if (!bottom_blob_ || !weight_blob_)
    return Reject("weights loaded before Init");
  // Every element of an image meets one weight; a bottom of another size (after a
  // reshape) would be read past its end or short.
  if (int64_t{bottom_blob_->Height()} * bottom_blob_->Width() * bottom_blob_->Channel() !=
      weight_blob_->Channel())
    return Reject("bottom size equals the weights' length");
  if (bottom_blob_->DataType() != 4)
    return Reject("bottom holds float values");
  if (!ShapeFits(bottom_blob_->Num(), 1, 1, num_kernel_, 4))
    return Reject("top fits in memory");
  top_blob_->SetShape(bottom_blob_->Num(), 1, 1, num_kernel_, top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  if (ConvolveUsesGemm(packed_weights_, num_kernel_, weight_blob_->Channel()))
    gemm_->RequestScratch(store->get(), 0, bottom_blob_->Num(), num_kernel_,
                          weight_blob_->Channel());
  return 0;
}

void InnerProductLayer::SetScratch(uint8_t* scratch) {
  gemm_->SetScratch(scratch);
}

int InnerProductLayer::Forward() {
  if (bottom_type_ != 4 || !bottom_blob_->Data() || !top_blob_->Data())
    return 0;
  float* in = bottom_blob_->FloatData();
  if (bottom_blob_->Fl() != 0) {
    // The bottom itself is brought to real values.
    const float scale = std::ldexp(1.0f, -bottom_blob_->Fl());
    const int32_t count = bottom_blob_->Count();
    for (int32_t i = 0; i < count; ++i)
      in[i] *= scale;
  }
  ConvolveFloat(in, weight_blob_->FloatData(), packed_weights_, bias_blob_->FloatData(),
                top_blob_->FloatData(), bottom_blob_->Num(), num_kernel_, weight_blob_->Channel(),
                relu_term_, gemm_.get());
  return 0;
}

void InnerProductLayer::CheckParams() {
  auto typed = [](int32_t t) { return t == 1 || t == 2 || t == 4; };
  if (num_kernel_ != 0 && typed(bias_type_) && typed(weight_type_) && typed(top_type_) &&
      typed(bottom_type_) && weight_type_ == top_type_ && !layer_name_.empty() &&
      !bottom_blob_name_.empty() && !top_blob_name_.empty())
    return;
  Print("%s parameters error.", layer_name_.c_str());
  Print("num_kernel = %d, bias = %d, weight = %d, top = %d, bottom = %d", num_kernel_, bias_type_,
        weight_type_, top_type_, bottom_type_);
}

}  // namespace nexel
