/*
 * Adds a line format and a raw float weight loader to ConvolutionLayer, whose shapes, scratch
 * handling and kernels it uses unchanged. Parse has to succeed first: LoadWeights, Init and
 * Forward return 3 until parsed_ is set. Init makes the stride and padding checks that the base
 * class makes in its own LoadWeights, then hands over to the base Init.
 */
#include "orrery/nexel/layers/convolution_v2.h"

#include "orrery/nexel/log.h"

namespace nexel {

ConvolutionV2Layer::ConvolutionV2Layer() {
  // Made here and not at load time, so that Init can ask the weight blob for its kernel count even
  // when nothing was loaded.
  weight_blob_ = std::make_unique<Blob>();
  bias_blob_ = std::make_unique<Blob>();
  num_kernel_ = kernel_h_ = kernel_w_ = 1;
  float_layer_ = true;
}

ConvolutionV2Layer::~ConvolutionV2Layer() = default;

int ConvolutionV2Layer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  if (keyword != "ConvolutionV2")
    return 3;
  fields.Word(&free_word_);
  fields.Word(&layer_name_);
  ParseWindow(&fields, WindowLine::kFourPads);
  if (ParseTail(&fields, {/*top_named_after_layer=*/false, /*compute_in_float=*/false}) != 0)
    return 1;
  // Set last, so that a line rejected part way leaves the layer unusable.
  parsed_ = true;
  return 0;
}

int ConvolutionV2Layer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  if (!parsed_ || BindWeightedBottom(store) != 0)
    return 3;
  if (weight_type_ != 4)
    return 3;
  if (num_kernel_ < 1 || kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("num_kernel_ >= 1 && kernel_h_ >= 1 && kernel_w_ >= 1");
  if (bias_term_ && bias_type_ != 4)
    return Reject("bias_type_ == 4");
  int64_t k = 0;
  int64_t kpad = 0;
  if (!WeightRowShape(&k, &kpad))
    return 1;
  // The arrays are raw floats whatever the stream's mode.
  const int64_t weight_bytes = int64_t{num_kernel_} * k * 4;
  // The type number doubles as the element size in bytes; the check above has made sure it is 4.
  const int64_t bias_bytes = bias_term_ ? int64_t{bias_type_} * num_kernel_ : 0;
  // The stream holds unpadded rows. Eight 3x3 kernels over 3 channels take 8 x 27 x 4 = 864 bytes,
  // and their bias 32 more, so 896 must remain.
  if (static_cast<uint64_t>(weight_bytes + bias_bytes) > cursor.remaining)
    return Reject("weights within the weight stream");
  weight_blob_->SetName(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(kpad), 4, weight_fl_) != 0)
    return Reject("memory for the weights");
  // Each row of k floats lands at a stride of kpad, the layout the patch rows share.
  CopyWeightRows(cursor.pos, 4, num_kernel_, k, kpad, weight_blob_->FloatData());
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());
  bias_blob_->SetName(layer_name_ + "_bias_blob");
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_term_ ? bias_fl_ : 0) != 0)
    return Reject("memory for the bias");
  if (bias_term_) {
    FillBias(cursor.pos + weight_bytes, /*raw_floats=*/true, nullptr);
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  }
  FinishLoad(weight_bytes + bias_bytes, used);
  return 0;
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
  // The base Forward computes only from a float bottom, so other types stop here.
  if (top_type_ != 4 || bottom_blob_->DataType() != 4)
    return Reject("top_type_ == 4 && bottom_type_ == 4");
  return ConvolutionLayer::Init(store);
}

int ConvolutionV2Layer::Forward() {
  if (!parsed_)
    return 3;
  return ConvolutionLayer::Forward();
}

void ConvolutionV2Layer::CheckParams() {
  const char* failed = FailedWindow(/*square=*/false, /*small_pads=*/false);
  if (!failed)
    failed = FailedTypesAndNames(TypeRule::kAllFloat);
  if (!failed)
    return;
  Reject(failed);
  PrintWindowValues(/*with_pad=*/false);
}

}  // namespace nexel
