#include "orrery/nexel/layers/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orrery/nexel/fixed_point.h"
#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/kernels/patches.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

int64_t RoundUp8(int64_t v) {
  return (v + 7) / 8 * 8;
}

}  // namespace

ConvolutionLayer::ConvolutionLayer()
    : patch_blob_(std::make_unique<Blob>()), gemm_(std::make_unique<Gemm>()) {}

ConvolutionLayer::~ConvolutionLayer() = default;

int ConvolutionLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&num_kernel_);
  fields.Int(&kernel_h_);
  fields.Int(&kernel_w_);
  fields.Int(&stride_h_);
  fields.Int(&stride_w_);
  fields.Int(&pad_h_);
  fields.Int(&pad_w_);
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

int ConvolutionLayer::CheckShapeParams() const {
  if (num_kernel_ < 1)
    return Reject("num_kernel_ >= 1");
  if (kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("kernel_h_ >= 1 && kernel_w_ >= 1");
  if (stride_h_ < 1 || stride_w_ < 1)
    return Reject("stride_h_ >= 1 && stride_w_ >= 1");
  if (pad_h_ < 0 || pad_w_ < 0)
    return Reject("pad_h_ >= 0 && pad_w_ >= 0");
  if (declared_weight_type_ != 1 && declared_weight_type_ != 2 && declared_weight_type_ != 4)
    return Reject("weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4");
  if (bias_term_ && declared_bias_type_ != 1 && declared_bias_type_ != 2 &&
      declared_bias_type_ != 4)
    return Reject("bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4");
  if (declared_top_type_ != 1 && declared_top_type_ != 2 && declared_top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  // Float weights take a float bias; narrower bias bytes would be read as floats.
  if (bias_term_ && declared_weight_type_ == 4 && declared_bias_type_ != 4)
    return Reject("bias_type_ == 4 with float weights");
  return 0;
}

int ConvolutionLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  bottom_channel_ = bottom_blob_->Channel();
  bottom_type_ = bottom_blob_->DataType();
  bottom_fl_ = bottom_blob_->Fl();
  if (CheckShapeParams() != 0)
    return 1;
  const int32_t decode_type = float_layer_ ? 4 : declared_weight_type_;
  const int32_t bias_elem = float_layer_ ? 4 : declared_bias_type_;
  const int64_t k = int64_t{kernel_h_} * kernel_w_ * bottom_channel_;
  const int64_t kpad = RoundUp8(k);
  if (!ShapeFits(num_kernel_, 1, 1, kpad, 4))
    return Reject("num_kernel x kernel_h x kernel_w x channel fits in memory");
  const int64_t count = num_kernel_ * k;
  const MemStore& ms = **store;
  const int64_t weight_bytes = ms.WeightBytes(cursor, count, decode_type);
  const int64_t bias_bytes = bias_term_ ? int64_t{bias_elem} * num_kernel_ : 0;
  if (weight_bytes < 0 || static_cast<uint64_t>(weight_bytes + bias_bytes) > cursor.remaining)
    return Reject("weights within the weight stream");

  weight_blob_ = std::make_unique<Blob>(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(kpad), weight_type_,
                            float_layer_ ? 0 : weight_fl_) != 0)
    return Reject("memory for the weights");
  Blob decoded_store;
  DecodedWeights decoded = ms.DecodeWeights(&decoded_store, cursor, count, decode_type);
  if (!decoded.data)
    return Reject("weights within the weight stream");
  if (decoded.type != decode_type)
    return Reject("weight encoding delivers the declared weight type");
  float* w = weight_blob_->FloatData();
  for (int64_t m = 0; m < num_kernel_; ++m) {
    float* row = w + m * kpad;
    if (decode_type == 4) {
      std::memcpy(row, decoded.data + m * k * 4, static_cast<size_t>(k) * 4);
    } else {
      for (int64_t i = 0; i < k; ++i)
        row[i] = static_cast<float>(ReadInteger(decoded.data, m * k + i, decode_type));
    }
  }
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());

  const uint8_t* bias_pos = cursor.pos + weight_bytes;
  if (bias_term_) {
    bias_blob_ = std::make_unique<Blob>(layer_name_ + "_bias_blob");
    if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, float_layer_ ? 0 : bias_fl_) != 0)
      return Reject("memory for the bias");
    float* b = bias_blob_->FloatData();
    if (float_layer_ || declared_weight_type_ == 4) {
      std::memcpy(b, bias_pos, static_cast<size_t>(bias_bytes));
    } else {
      const int64_t s = int64_t{weight_fl_} - bias_fl_ + bottom_fl_;
      if (s < -31 || s > 31)
        return Reject("-31 <= weight_fl_ - bias_fl_ + bottom_fl <= 31");
      for (int64_t m = 0; m < num_kernel_; ++m) {
        b[m] = static_cast<float>(
            AlignBias(ReadInteger(bias_pos, m, declared_bias_type_), static_cast<int32_t>(s)));
      }
    }
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  } else {
    bias_blob_ = std::make_unique<Blob>(layer_name_ + "_bias_blob");
    if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, 0) != 0)
      return Reject("memory for the bias");
    if (float_layer_)
      (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  }
  packed_weights_ = PackConvWeights(w, num_kernel_, static_cast<int>(kpad));
  *used = static_cast<int32_t>(weight_bytes + bias_bytes);
  out_shift_ = static_cast<int32_t>(int64_t{top_fl_} - weight_fl_ - bottom_fl_);
  return 0;
}

bool ConvolutionLayer::NeedsPatches() const {
  const bool plain_1x1 = kernel_h_ == 1 && kernel_w_ == 1 && pad_h_ == 0 && pad_w_ == 0 &&
                         stride_h_ == 1 && stride_w_ == 1;
  const bool typed = weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4;
  return !(plain_1x1 && (bottom_channel_ % 8 == 0 || !typed));
}

int ConvolutionLayer::Init(StorePtr store) {
  if (!bottom_blob_ || !weight_blob_)
    return Reject("weights loaded before Init");
  if (bottom_blob_->Channel() != bottom_channel_)
    return Reject("bottom channel count as when the weights were loaded");
  const int64_t h = bottom_blob_->Height();
  const int64_t w = bottom_blob_->Width();
  const int64_t span_h = 2 * int64_t{pad_h_} + h - kernel_h_;
  const int64_t span_w = 2 * int64_t{pad_w_} + w - kernel_w_;
  if (span_h < 0 || span_w < 0)
    return Reject("kernel no larger than the padded bottom");
  const int64_t out_h = span_h / stride_h_ + 1;
  const int64_t out_w = span_w / stride_w_ + 1;
  if (!ShapeFits(bottom_blob_->Num(), out_h, out_w, num_kernel_, 4))
    return Reject("top fits in memory");
  top_blob_->SetShape(bottom_blob_->Num(), static_cast<int32_t>(out_h), static_cast<int32_t>(out_w),
                      num_kernel_, top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  if (NeedsPatches()) {
    const int32_t kpad = weight_blob_->Channel();
    if (!ShapeFits(1, out_h, out_w, kpad, bottom_type_))
      return Reject("patch matrix fits in memory");
    patch_blob_->SetShape(1, static_cast<int32_t>(out_h), static_cast<int32_t>(out_w), kpad,
                          bottom_type_, bottom_fl_);
    (*store)->RaiseScratchRequest(patch_blob_->ByteSize());
    use_patches_ = true;
  }
  const int32_t depth = use_patches_ ? patch_blob_->Channel() : bottom_channel_;
  if (UsesGemm(depth)) {
    const int64_t pixels = out_h * out_w * (use_patches_ ? 1 : bottom_blob_->Num());
    gemm_->RequestScratch(store->get(), use_patches_ ? patch_blob_->ByteSize() : 0,
                          static_cast<int32_t>(pixels), num_kernel_, depth);
  }
  return 0;
}

bool ConvolutionLayer::UsesGemm(int32_t depth) const {
  return ConvolveUsesGemm(packed_weights_, num_kernel_, depth);
}

void ConvolutionLayer::SetScratch(uint8_t* scratch) {
  if (NeedsPatches())
    patch_blob_->SetExternalData(scratch);
  gemm_->SetScratch(scratch);
}

int ConvolutionLayer::Forward() {
  return ForwardFrom(bottom_blob_);
}

int ConvolutionLayer::ForwardFrom(const Blob* bottom) {
  if (bottom_type_ != 4) {
    Print("conv: case not implementation");
    return 0;
  }
  float* top = top_blob_->FloatData();
  if (!top || !bottom->Data() || (use_patches_ && !patch_blob_->Data()))
    return 0;
  const int32_t m = weight_blob_->Num();
  const float* weights = weight_blob_->FloatData();
  const float* bias = bias_blob_->FloatData();
  const int32_t out_pixels = top_blob_->Height() * top_blob_->Width();
  if (use_patches_) {
    const PatchGeometry g{
        bottom->Height(), bottom->Width(),     bottom->Channel(),  kernel_h_,
        kernel_w_,        stride_h_,           stride_w_,          pad_h_,
        pad_w_,           top_blob_->Height(), top_blob_->Width(), patch_blob_->Channel()};
    ConvolvePatchesFloat(bottom->FloatData(), bottom->Num(), g, patch_blob_->FloatData(), weights,
                         packed_weights_, bias, top, m, relu_term_, gemm_.get());
  } else {
    ConvolveFloat(bottom->FloatData(), weights, packed_weights_, bias, top,
                  out_pixels * bottom->Num(), m, bottom->Channel(), relu_term_, gemm_.get());
  }
  if (declared_weight_type_ != 4 && !float_layer_) {
    const float add = std::ldexp(1.0f, out_shift_ + 1);
    const float scale = std::ldexp(1.0f, out_shift_);
    const int32_t count = top_blob_->Count();
    for (int32_t i = 0; i < count; ++i)
      top[i] = (top[i] + add) * scale;
  }
  return 0;
}

void ConvolutionLayer::CheckParams() {
  const char* failed = nullptr;
  if (num_kernel_ == 0)
    failed = "num_kernel_ != 0";
  else if (kernel_h_ == 0)
    failed = "kernel_h_ != 0";
  else if (stride_h_ == 0)
    failed = "stride_h_ != 0";
  else if (!(pad_h_ == 0 || pad_h_ == 1 || pad_h_ == 2))
    failed = "pad_h_ == 0 || pad_h_ == 1 || pad_h_ == 2";
  else if (pad_h_ != pad_w_)
    failed = "pad_h_ == pad_w_";
  else if (bias_type_ != 4)
    failed = "bias_type_ == 4";
  else if (!(weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4))
    failed = "weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4";
  else if (!(top_type_ == 1 || top_type_ == 2 || top_type_ == 4))
    failed = "top_type_ == 1 || top_type_ == 2 || top_type_ == 4";
  else if (!(bottom_type_ == 1 || bottom_type_ == 2 || bottom_type_ == 4))
    failed = "bottom_type_ == 1 || bottom_type_ == 2 || bottom_type_ == 4";
  else if (!(weight_type_ == top_type_ && top_type_ == bottom_type_))
    failed = "weight_type_ == top_type_ && top_type_ == bottom_type_";
  else if (layer_name_.empty())
    failed = "layer_name_.size() != 0";
  else if (bottom_blob_name_.empty())
    failed = "bottom_blob_name_.size() != 0";
  else if (top_blob_name_.empty())
    failed = "top_blob_name_.size() != 0";
  else if (weight_type_ == 2 && bottom_channel_ > 2048)
    failed = "K <= 2048";
  if (!failed)
    return;
  Print("%s parameters error in %s", layer_name_.c_str(), failed);
  Print(
      "num_kernel = %d, kernel = %d, stride = %d, pad = %d, bias = %d, weight = %d, top = %d, "
      "bottom = %d",
      num_kernel_, kernel_h_, stride_h_, pad_h_, bias_type_, weight_type_, top_type_, bottom_type_);
}

}  // namespace nexel
