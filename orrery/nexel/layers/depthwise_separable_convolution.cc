#include "orrery/nexel/layers/depthwise_separable_convolution.h"

#include <cstring>

#include "orrery/nexel/fixed_point.h"
#include "orrery/nexel/log.h"

namespace nexel {

DepthwiseLayerBase::DepthwiseLayerBase(Kind kind)
    : kind_(kind), weight_blob_(std::make_unique<Blob>()), bias_blob_(std::make_unique<Blob>()) {}

DepthwiseLayerBase::~DepthwiseLayerBase() = default;

int DepthwiseLayerBase::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&num_kernel_);
  fields.Int(&kernel_h_);
  fields.Int(&kernel_w_);
  if (kind_ == kDilation) {
    fields.Int(&dilation_h_);
    fields.Int(&dilation_w_);
  }
  fields.Int(&stride_h_);
  fields.Int(&stride_w_);
  if (kind_ == kV2) {
    fields.Int(&pad_top_);
    fields.Int(&pad_bottom_);
    fields.Int(&pad_left_);
    fields.Int(&pad_right_);
  } else {
    fields.Int(&pad_top_);
    fields.Int(&pad_left_);
    pad_bottom_ = pad_top_;
    pad_right_ = pad_left_;
  }
  fields.WeightedTail(&bias_term_, &relu_term_, &weight_type_, &weight_fl_, &bias_type_, &bias_fl_,
                      &top_type_, &top_fl_, &bottom_blob_name_, &top_blob_name_);
  ComputeInFloat(&weight_type_, &bias_type_, &top_type_, &declared_weight_type_,
                 &declared_bias_type_, &declared_top_type_, top_blob_.get());
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int DepthwiseLayerBase::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = (*store)->FindBlob(bottom_blob_name_ + "_output");
  if (!bottom_blob_) {
    const char* name = layer_name_.c_str();
    const char* bottom = bottom_blob_name_.c_str();
    if (kind_ == kDepthwise)
      Print("%s depthwise bottom error name = %s", name, bottom);
    else if (kind_ == kV2)
      Print("%s bottom error name = %s", name, bottom);
    else
      Print("dilation bottom error name = %s", bottom);
    return 3;
  }
  bottom_fl_ = bottom_blob_->Fl();
  bottom_type_ = bottom_blob_->DataType();
  if (num_kernel_ < 1 || kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("num_kernel_ >= 1 && kernel_h_ >= 1 && kernel_w_ >= 1");
  if (declared_weight_type_ != 1 && declared_weight_type_ != 2 && declared_weight_type_ != 4)
    return Reject("weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4");
  if (bias_term_ && declared_bias_type_ != 1 && declared_bias_type_ != 2 &&
      declared_bias_type_ != 4)
    return Reject("bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4");
  if (bias_term_ && declared_weight_type_ == 4 && declared_bias_type_ != 4)
    return Reject("bias_type_ == 4 with float weights");
  if (declared_top_type_ != 1 && declared_top_type_ != 2 && declared_top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  if (!ShapeFits(num_kernel_, kernel_h_, kernel_w_, 1, 4))
    return Reject("weights fit in memory");
  const int64_t count = int64_t{num_kernel_} * kernel_h_ * kernel_w_;
  const MemStore& ms = **store;
  const int64_t weight_bytes = ms.WeightBytes(cursor, count, declared_weight_type_);
  const int64_t bias_bytes = bias_term_ ? int64_t{declared_bias_type_} * num_kernel_ : 0;
  if (weight_bytes < 0 || static_cast<uint64_t>(weight_bytes + bias_bytes) > cursor.remaining)
    return Reject("weights within the weight stream");
  weight_blob_->SetName(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, kernel_h_, kernel_w_, 1, weight_type_, weight_fl_) != 0)
    return Reject("memory for the weights");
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
  bias_blob_->SetName(layer_name_ + "_bias_blob");
  const int32_t bias_fl = bias_term_ || kind_ == kDilation ? bias_fl_ : 0;
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_fl) != 0)
    return Reject("memory for the bias");
  if (bias_term_) {
    const uint8_t* pos = cursor.pos + weight_bytes;
    float* b = bias_blob_->FloatData();
    if (declared_weight_type_ == 4) {
      std::memcpy(b, pos, static_cast<size_t>(bias_bytes));
    } else {
      const int64_t s = int64_t{weight_fl_} - bias_fl_ + bottom_fl_;
      if (s < -31 || s > 31)
        return Reject("-31 <= weight_fl_ - bias_fl_ + bottom_fl <= 31");
      for (int32_t m = 0; m < num_kernel_; ++m)
        b[m] = static_cast<float>(
            AlignBias(ReadInteger(pos, m, declared_bias_type_), static_cast<int32_t>(s)));
    }
  }
  *used = static_cast<int32_t>(weight_bytes + bias_bytes);
  kernel_square_ = DepthwiseSquareKernel();
  out_shift_ = static_cast<int32_t>(int64_t{top_fl_} - bottom_fl_ - weight_fl_);
  return 0;
}

int DepthwiseLayerBase::Init(StorePtr store) {
  if (!bottom_blob_ || weight_blob_->Num() != num_kernel_)
    return Reject("weights loaded before Init");
  bottom_channel_ = bottom_blob_->Channel();
  if (bottom_channel_ != num_kernel_) {
    Print(kind_ == kDepthwise ? "depthwise input!=output"
          : kind_ == kV2      ? "Depthwise input != output channel"
                              : "dilation input!=output");
    return 1;
  }
  if (stride_h_ < 1 || stride_w_ < 1)
    return Reject("stride_h_ >= 1 && stride_w_ >= 1");
  if (pad_top_ < 0 || pad_bottom_ < 0 || pad_left_ < 0 || pad_right_ < 0)
    return Reject("pads >= 0");
  int64_t ext_h = kernel_h_, ext_w = kernel_w_;
  if (kind_ == kDilation) {
    if (dilation_h_ < 1 || dilation_w_ < 1)
      return Reject("dilation_h_ >= 1 && dilation_w_ >= 1");
    // The dilated extent visits ceil(ext / d) taps per direction, which equals the kernel
    // size only for 3-tap kernels (or no dilation).
    if ((kernel_h_ != 3 && dilation_h_ != 1) || (kernel_w_ != 3 && dilation_w_ != 1))
      return Reject("kernel 3 when dilated");
    ext_h = kernel_h_ + 2 * int64_t{dilation_h_} - 2;
    ext_w = kernel_w_ + 2 * int64_t{dilation_w_} - 2;
  }
  const int64_t span_h = int64_t{pad_top_} + pad_bottom_ + bottom_blob_->Height() - ext_h;
  const int64_t span_w = int64_t{pad_left_} + pad_right_ + bottom_blob_->Width() - ext_w;
  if (span_h < 0 || span_w < 0)
    return Reject("kernel no larger than the padded bottom");
  const int64_t out_h = span_h / stride_h_ + 1;
  const int64_t out_w = span_w / stride_w_ + 1;
  if (!ShapeFits(bottom_blob_->Num(), out_h, out_w, num_kernel_, 4))
    return Reject("top fits in memory");
  top_blob_->SetShape(bottom_blob_->Num(), static_cast<int32_t>(out_h), static_cast<int32_t>(out_w),
                      num_kernel_, top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

DepthwiseGeometry DepthwiseLayerBase::Geometry() const {
  DepthwiseGeometry g;
  g.in_h = bottom_blob_->Height();
  g.in_w = bottom_blob_->Width();
  g.channels = bottom_blob_->Channel();
  g.out_h = top_blob_->Height();
  g.out_w = top_blob_->Width();
  g.kernel_h = kernel_h_;
  g.kernel_w = kernel_w_;
  g.stride_h = stride_h_;
  g.stride_w = stride_w_;
  g.pad_top = pad_top_;
  g.pad_left = pad_left_;
  g.dilation_h = kind_ == kDilation ? dilation_h_ : 1;
  g.dilation_w = kind_ == kDilation ? dilation_w_ : 1;
  g.relu = relu_term_;
  g.rescale = declared_weight_type_ != 4;
  // The dilated layer takes the bottom's fraction length at the time of the call.
  g.shift = kind_ == kDilation ? top_fl_ - bottom_blob_->Fl() - weight_fl_ : out_shift_;
  return g;
}

void DepthwiseLayerBase::ForwardGeneral() {
  ForEachImage(DepthwiseFloat);
}

bool DepthwiseLayerBase::FitsSquareKernel() const {
  const int32_t k = kernel_h_;
  const auto small = [k](int32_t pad) { return pad >= 0 && pad < k; };
  return (k == 3 || k == 5) && kernel_w_ == k && kind_ != kDilation && small(pad_top_) &&
         small(pad_bottom_) && small(pad_left_) && small(pad_right_);
}

int DepthwiseSeparableConvolutionLayer::Forward() {
  if (bottom_type_ != 4) {
    Print("depthwise: not implemented");
    return 0;
  }
  if (!top_blob_->Data() || !bottom_blob_->Data())
    return 0;
  if (!UsesFastKernel()) {
    ForwardGeneral();
    return 0;
  }
  ForEachImage(kernel_square_);
  return 0;
}

void DepthwiseSeparableConvolutionLayer::CheckParams() {
  const char* failed = nullptr;
  if (num_kernel_ == 0)
    failed = "num_kernel_ != 0";
  else if (kernel_h_ == 0)
    failed = "kernel_h_ != 0";
  else if (kernel_h_ != kernel_w_)
    failed = "kernel_h_ == kernel_w_";
  else if (stride_h_ == 0)
    failed = "stride_h_ != 0";
  else if (stride_h_ != stride_w_)
    failed = "stride_h_ == stride_w_";
  else if (!(pad_top_ == 0 || pad_top_ == 1 || pad_top_ == 2))
    failed = "pad_h_ == 0 || pad_h_ == 1 || pad_h_ == 2";
  else if (pad_top_ != pad_left_)
    failed = "pad_h_ == pad_w_";
  else if (!(bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4))
    failed = "bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4";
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
  else if (!(kernel_h_ == 3 || (!relu_term_ && kernel_h_ == 7) || (!relu_term_ && kernel_h_ == 4)))
    failed =
        "kernel_h_ == 3 || (relu_term_ == 0 && kernel_h_ == 7) || (relu_term_ == 0 && "
        "kernel_h_ == 4)";
  if (!failed)
    return;
  Print("%s parameters error in %s", layer_name_.c_str(), failed);
  Print(
      "num_kernel = %d, kernel = %d, stride = %d, pad = %d, bias = %d, weight = %d, top = %d, "
      "bottom = %d",
      num_kernel_, kernel_h_, stride_h_, pad_top_, bias_type_, weight_type_, top_type_,
      bottom_type_);
}

}  // namespace nexel
