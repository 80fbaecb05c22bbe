/*
 * Holds the load, shape and geometry steps shared by the per-channel convolutions, and the run
 * step of the plain depthwise one. Parse fills the window and type fields, LoadWeights binds the
 * bottom and decodes weights and bias to float, Init shapes the top, and Forward passes images one
 * at a time to a kernel. LoadWeights must succeed before Init, which uses the bottom pointer and
 * weight blob it sets.
 */
#include "orrery/nexel/layers/depthwise_separable_convolution.h"

#include "orrery/nexel/log.h"

namespace nexel {

DepthwiseLayerBase::DepthwiseLayerBase(Kind kind) : kind_(kind) {
  weight_blob_ = std::make_unique<Blob>();
  bias_blob_ = std::make_unique<Blob>();
}

DepthwiseLayerBase::~DepthwiseLayerBase() = default;

int DepthwiseLayerBase::Parse(const std::string& line) {
  LineFields fields(line);
  // The three parse calls consume the same LineFields in turn, so their order is the order of the
  // fields on the line.
  ParseName(&fields);
  ParseWindow(&fields, kind_ == kDilation ? WindowLine::kDilated
                       : kind_ == kV2     ? WindowLine::kFourPads
                                          : WindowLine::kSymmetric);
  return ParseTail(&fields, {/*top_named_after_layer=*/false, /*compute_in_float=*/true});
}

// A missing bottom gives 3, apart from the other failures. *used receives the byte count only at
// the very end, so a failed load reports 0 bytes consumed.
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
  if (CheckDeclaredTypes() != 0)
    return 1;
  if (!ShapeFits(num_kernel_, kernel_h_, kernel_w_, 1, 4))
    return Reject("weights fit in memory");
  // There is one weight per tap and channel, with no input-channel factor: 32 kernels of 3x3 make
  // 288 weights.
  const int64_t count = int64_t{num_kernel_} * kernel_h_ * kernel_w_;
  const MemStore& ms = **store;
  ArrayBytes bytes;
  if (!ArraysWithin(cursor, ms, count, declared_weight_type_, declared_bias_type_, &bytes))
    return 1;
  weight_blob_->SetName(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, kernel_h_, kernel_w_, 1, weight_type_, weight_fl_) != 0)
    return Reject("memory for the weights");
  if (DecodeWeightRows(cursor, ms, 1, count, count, declared_weight_type_,
                       weight_blob_->FloatData()) != 0)
    return 1;
  bias_blob_->SetName(layer_name_ + "_bias_blob");
  // Without a bias term the blob's fl is 0, except in the dilated layer, which keeps the parsed
  // value. The blob is shaped either way because ForEachImage always passes its pointer to the
  // kernel.
  const int32_t bias_fl = bias_term_ || kind_ == kDilation ? bias_fl_ : 0;
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_fl) != 0)
    return Reject("memory for the bias");
  // The bias array starts right after the weights, hence the offset by bytes.weights.
  if (bias_term_ && FillBias(cursor.pos + bytes.weights, declared_weight_type_ == 4,
                             "-31 <= weight_fl_ - bias_fl_ + bottom_fl <= 31") != 0)
    return 1;
  *used = static_cast<int32_t>(bytes.weights + bytes.bias);
  kernel_square_ = DepthwiseSquareKernel();
  // A bottom value times a weight carries bottom_fl_ + weight_fl_ fraction bits; this is the power
  // of two from there to the top's units. Top 4, bottom 5 and weight 7 give -8.
  out_shift_ = static_cast<int32_t>(int64_t{top_fl_} - bottom_fl_ - weight_fl_);
  return 0;
}

int DepthwiseLayerBase::Init(StorePtr store) {
  if (!bottom_blob_ || weight_blob_->Num() != num_kernel_)
    return Reject("weights loaded before Init");
  bottom_channel_ = bottom_blob_->Channel();
  // Each kernel reads exactly one channel, so the two counts must agree.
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
    // For 3 taps and dilation 2 this gives 3 + 4 - 2 = 5, covering taps at 0, 2 and 4. With
    // dilation 1 it returns the kernel size unchanged, so other sizes are correct there too.
    ext_h = kernel_h_ + 2 * int64_t{dilation_h_} - 2;
    ext_w = kernel_w_ + 2 * int64_t{dilation_w_} - 2;
  }
  return ShapeWindowTop(store, ext_h, ext_w);
}

// Built afresh on every ForEachImage call, so the kernels see the blobs' current sizes rather than
// those from Init.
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
  // The declared type decides here because the stored weights are floats in every case.
  g.rescale = declared_weight_type_ != 4;
  // The dilated layer takes the bottom's fraction length at the time of the call.
  g.shift = kind_ == kDilation ? top_fl_ - bottom_blob_->Fl() - weight_fl_ : out_shift_;
  return g;
}

void DepthwiseLayerBase::ForwardGeneral() {
  ForEachImage(DepthwiseFloat);
}

// A padding below k leaves at least one real row or column under the first window: with k = 3,
// padding 2 covers rows -2 to 0, while padding 3 would lie wholly outside the image.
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
  // Absent buffers also return 0, so the result code does not tell whether the top was written.
  if (!top_blob_->Data() || !bottom_blob_->Data())
    return 0;
  if (!UsesFastKernel()) {
    ForwardGeneral();
    return 0;
  }
  ForEachImage(kernel_square_);
  return 0;
}

// Only reports: nothing is returned, and refusing to run is left to LoadWeights and Init.
void DepthwiseSeparableConvolutionLayer::CheckParams() {
  const char* failed = FailedWindow(/*square=*/true, /*small_pads=*/true);
  if (!failed)
    failed = FailedTypesAndNames(TypeRule::kTypedBias);
  // Three taps are accepted with or without relu, but 4 and 7 only without it, so a 7-tap kernel
  // with relu is reported.
  if (!failed &&
      !(kernel_h_ == 3 || (!relu_term_ && kernel_h_ == 7) || (!relu_term_ && kernel_h_ == 4))) {
    failed =
        "kernel_h_ == 3 || (relu_term_ == 0 && kernel_h_ == 7) || (relu_term_ == 0 && "
        "kernel_h_ == 4)";
  }
  if (!failed)
    return;
  Reject(failed);
  PrintWindowValues(/*with_pad=*/true);
}

}  // namespace nexel
