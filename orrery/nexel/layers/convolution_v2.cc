#include "orrery/nexel/layers/convolution_v2.h"

#include <cstring>

#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/kernels/patches.h"
#include "orrery/nexel/log.h"

namespace nexel {

ConvolutionV2Layer::ConvolutionV2Layer()
    : patch_blob_(std::make_unique<Blob>()),
      weight_blob_(std::make_unique<Blob>()),
      bias_blob_(std::make_unique<Blob>()),
      gemm_(std::make_unique<Gemm>()) {}

ConvolutionV2Layer::~ConvolutionV2Layer() = default;

int ConvolutionV2Layer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  if (keyword != "ConvolutionV2")
    return 3;
  fields.Word(&free_word_);
  fields.Word(&layer_name_);
  fields.Int(&num_kernel_);
  fields.Int(&kernel_h_);
  fields.Int(&kernel_w_);
  fields.Int(&stride_h_);
  fields.Int(&stride_w_);
  fields.Int(&pad_top_);
  fields.Int(&pad_bottom_);
  fields.Int(&pad_left_);
  fields.Int(&pad_right_);
  fields.WeightedTail(&bias_term_, &relu_term_, &weight_type_, &weight_fl_, &bias_type_, &bias_fl_,
                      &top_type_, &top_fl_, &bottom_blob_name_, &top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  parsed_ = true;
  return 0;
}

int ConvolutionV2Layer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  if (!parsed_)
    return 3;
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  bottom_channel_ = bottom_blob_->Channel();
  bottom_type_ = bottom_blob_->DataType();
  bottom_fl_ = bottom_blob_->Fl();
  if (weight_type_ != 4)
    return 3;
  if (num_kernel_ < 1 || kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("num_kernel_ >= 1 && kernel_h_ >= 1 && kernel_w_ >= 1");
  if (bias_term_ && bias_type_ != 4)
    return Reject("bias_type_ == 4");
  const int64_t k = int64_t{kernel_h_} * kernel_w_ * bottom_channel_;
  const int64_t kpad = (k + 7) / 8 * 8;
  if (!ShapeFits(num_kernel_, 1, 1, kpad, 4))
    return Reject("num_kernel x kernel_h x kernel_w x channel fits in memory");
  // The arrays are raw floats whatever the stream's mode.
  const int64_t weight_bytes = int64_t{num_kernel_} * k * 4;
  const int64_t bias_bytes = bias_term_ ? int64_t{bias_type_} * num_kernel_ : 0;
  if (static_cast<uint64_t>(weight_bytes + bias_bytes) > cursor.remaining)
    return Reject("weights within the weight stream");
  weight_blob_->SetName(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(kpad), 4, weight_fl_) != 0)
    return Reject("memory for the weights");
  for (int64_t m = 0; m < num_kernel_; ++m)
    std::memcpy(weight_blob_->FloatData() + m * kpad, cursor.pos + m * k * 4,
                static_cast<size_t>(k) * 4);
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());
  bias_blob_->SetName(layer_name_ + "_bias_blob");
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_term_ ? bias_fl_ : 0) != 0)
    return Reject("memory for the bias");
  if (bias_term_) {
    std::memcpy(bias_blob_->Data(), cursor.pos + weight_bytes, static_cast<size_t>(bias_bytes));
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  }
  packed_weights_ = PackConvWeights(weight_blob_->FloatData(), num_kernel_, static_cast<int>(kpad));
  *used = static_cast<int32_t>(weight_bytes + bias_bytes);
  out_shift_ = static_cast<int32_t>(int64_t{top_fl_} - weight_fl_ - bottom_fl_);
  return 0;
}

bool ConvolutionV2Layer::NeedsPatches() const {
  const bool plain_1x1 = kernel_h_ == 1 && kernel_w_ == 1 && stride_h_ == 1 && stride_w_ == 1 &&
                         pad_top_ == 0 && pad_bottom_ == 0 && pad_left_ == 0 && pad_right_ == 0;
  return !(plain_1x1 && bottom_channel_ % 8 == 0);
}

int ConvolutionV2Layer::Init(StorePtr store) {
  if (!parsed_)
    return 3;
  if (!bottom_blob_ || weight_blob_->Num() != num_kernel_)
    return Reject("weights loaded before Init");
  if (stride_h_ < 1 || stride_w_ < 1)
    return Reject("stride_h_ >= 1 && stride_w_ >= 1");
  if (pad_top_ < 0 || pad_bottom_ < 0 || pad_left_ < 0 || pad_right_ < 0)
    return Reject("pads >= 0");
  if (top_type_ != 4 || bottom_blob_->DataType() != 4)
    return Reject("top_type_ == 4 && bottom_type_ == 4");
  if (bottom_blob_->Channel() != bottom_channel_)
    return Reject("bottom channel count as when the weights were loaded");
  const int64_t span_h = int64_t{pad_top_} + pad_bottom_ + bottom_blob_->Height() - kernel_h_;
  const int64_t span_w = int64_t{pad_left_} + pad_right_ + bottom_blob_->Width() - kernel_w_;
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
    if (!ShapeFits(1, out_h, out_w, kpad, 4))
      return Reject("patch matrix fits in memory");
    patch_blob_->SetShape(1, static_cast<int32_t>(out_h), static_cast<int32_t>(out_w), kpad, 4,
                          bottom_fl_);
    (*store)->RaiseScratchRequest(patch_blob_->ByteSize());
    use_patches_ = true;
  }
  const int32_t depth = use_patches_ ? patch_blob_->Channel() : bottom_blob_->Channel();
  if (ConvolveUsesGemm(packed_weights_, num_kernel_, depth)) {
    const int64_t pixels = out_h * out_w * (use_patches_ ? 1 : bottom_blob_->Num());
    gemm_->RequestScratch(store->get(), use_patches_ ? patch_blob_->ByteSize() : 0,
                          static_cast<int32_t>(pixels), num_kernel_, depth);
  }
  return 0;
}

void ConvolutionV2Layer::SetScratch(uint8_t* scratch) {
  if (NeedsPatches())
    patch_blob_->SetExternalData(scratch);
  gemm_->SetScratch(scratch);
}

int ConvolutionV2Layer::Forward() {
  if (!parsed_)
    return 3;
  float* top = top_blob_->FloatData();
  if (!top || !bottom_blob_->Data() || (use_patches_ && !patch_blob_->Data()))
    return 0;
  const int32_t m = weight_blob_->Num();
  const int32_t out_pixels = top_blob_->Height() * top_blob_->Width();
  if (use_patches_) {
    const PatchGeometry g{bottom_blob_->Height(),
                          bottom_blob_->Width(),
                          bottom_blob_->Channel(),
                          kernel_h_,
                          kernel_w_,
                          stride_h_,
                          stride_w_,
                          pad_top_,
                          pad_left_,
                          top_blob_->Height(),
                          top_blob_->Width(),
                          patch_blob_->Channel()};
    ConvolvePatchesFloat(bottom_blob_->FloatData(), bottom_blob_->Num(), g,
                         patch_blob_->FloatData(), weight_blob_->FloatData(), packed_weights_,
                         bias_blob_->FloatData(), top, m, relu_term_, gemm_.get());
  } else {
    ConvolveFloat(bottom_blob_->FloatData(), weight_blob_->FloatData(), packed_weights_,
                  bias_blob_->FloatData(), top, out_pixels * bottom_blob_->Num(), m,
                  bottom_blob_->Channel(), relu_term_, gemm_.get());
  }
  return 0;
}

void ConvolutionV2Layer::CheckParams() {
  const char* failed = nullptr;
  if (num_kernel_ == 0)
    failed = "num_kernel_ != 0";
  else if (kernel_h_ == 0)
    failed = "kernel_h_ != 0";
  else if (stride_h_ == 0)
    failed = "stride_h_ != 0";
  else if (bias_type_ != 4)
    failed = "bias_type_ == 4";
  else if (weight_type_ != 4)
    failed = "weight_type_ == 4";
  else if (top_type_ != 4)
    failed = "top_type_ == 4";
  else if (bottom_type_ != 4)
    failed = "bottom_type_ == 4";
  else if (layer_name_.empty())
    failed = "layer_name_.size() != 0";
  else if (bottom_blob_name_.empty())
    failed = "bottom_blob_name_.size() != 0";
  else if (top_blob_name_.empty())
    failed = "top_blob_name_.size() != 0";
  if (!failed)
    return;
  Print("%s parameters error in %s", layer_name_.c_str(), failed);
  Print(
      "num_kernel = %d, kernel = %d, stride = %d, bias = %d, weight = %d, top = %d, "
      "bottom = %d",
      num_kernel_, kernel_h_, stride_h_, bias_type_, weight_type_, top_type_, bottom_type_);
}

}  // namespace nexel
