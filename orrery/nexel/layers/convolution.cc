/*
 * Computes dense convolution in float, from weights decoded and packed once at load time.
 * LoadWeights binds the bottom and fixes its channel count, type and the rescale shift; Init
 * shapes the top, decides whether a patch matrix is needed and requests scratch; SetScratch hands
 * out the scratch address before Forward uses it. Forward multiplies the weights with the patch
 * matrix, one row per output pixel, or with the bottom itself. The derived layers reuse these
 * steps and replace only the parts that differ.
 */
#include "orrery/nexel/layers/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/kernels/patches.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// For lengths of zero or more: 13 gives 16, and 16 stays 16.
int64_t RoundUp8(int64_t v) {
  return (v + 7) / 8 * 8;
}

}  // namespace

ConvolutionLayer::ConvolutionLayer()
    : patch_blob_(std::make_unique<Blob>()), gemm_(std::make_unique<Gemm>()) {}

ConvolutionLayer::~ConvolutionLayer() = default;

int ConvolutionLayer::Parse(const std::string& line) {
  LineFields fields(line);
  ParseName(&fields);
  ParseWindow(&fields, WindowLine::kSymmetric);
  return ParseTail(&fields, {/*top_named_after_layer=*/true, /*compute_in_float=*/true});
}

int ConvolutionLayer::CheckShapeParams() const {
  if (num_kernel_ < 1)
    return Reject("num_kernel_ >= 1");
  if (kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("kernel_h_ >= 1 && kernel_w_ >= 1");
  if (stride_h_ < 1 || stride_w_ < 1)
    return Reject("stride_h_ >= 1 && stride_w_ >= 1");
  if (pad_top_ < 0 || pad_left_ < 0)
    return Reject("pad_h_ >= 0 && pad_w_ >= 0");
  return CheckDeclaredTypes();
}

int ConvolutionLayer::BindWeightedBottom(StorePtr store) {
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  // Kept as copies: the weight rows are laid out for this channel count, and Init compares it with
  // the bottom's count at that time.
  bottom_channel_ = bottom_blob_->Channel();
  bottom_type_ = bottom_blob_->DataType();
  bottom_fl_ = bottom_blob_->Fl();
  return 0;
}

// A 3x3 kernel over 3 channels has a length of 27 and a stride of 32. The fit is tested on the
// stride, since that is what the weight blob holds per kernel.
bool ConvolutionLayer::WeightRowShape(int64_t* length, int64_t* stride) const {
  *length = int64_t{kernel_h_} * kernel_w_ * bottom_channel_;
  *stride = RoundUp8(*length);
  if (ShapeFits(num_kernel_, 1, 1, *stride, 4))
    return true;
  Reject("num_kernel x kernel_h x kernel_w x channel fits in memory");
  return false;
}

void ConvolutionLayer::FinishLoad(int64_t bytes, int32_t* used) {
  packed_weights_ =
      PackConvWeights(weight_blob_->FloatData(), num_kernel_, weight_blob_->Channel());
  *used = static_cast<int32_t>(bytes);
  // Subtracted in 64 bits, so that the intermediate results cannot overflow. A top fl of 4, weight
  // fl of 7 and bottom fl of 5 give a shift of -8.
  out_shift_ = static_cast<int32_t>(int64_t{top_fl_} - weight_fl_ - bottom_fl_);
}

int ConvolutionLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  if (BindWeightedBottom(store) != 0)
    return 3;
  // Comes before the row length and byte counts, which are products of these values and mean
  // nothing when one is zero or negative.
  if (CheckShapeParams() != 0)
    return 1;
  const int32_t decode_type = float_layer_ ? 4 : declared_weight_type_;
  int64_t k = 0;
  int64_t kpad = 0;
  if (!WeightRowShape(&k, &kpad))
    return 1;
  const MemStore& ms = **store;
  ArrayBytes bytes;
  // Both arrays are measured against the stream before a blob is allocated or a byte decoded; on
  // failure *used stays 0.
  if (!ArraysWithin(cursor, ms, int64_t{num_kernel_} * k, decode_type,
                    float_layer_ ? 4 : declared_bias_type_, &bytes))
    return 1;

  weight_blob_ = std::make_unique<Blob>(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(kpad), weight_type_,
                            float_layer_ ? 0 : weight_fl_) != 0)
    return Reject("memory for the weights");
  if (DecodeWeightRows(cursor, ms, num_kernel_, k, kpad, decode_type, weight_blob_->FloatData()) !=
      0)
    return 1;
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());

  // Made even without a bias term, because ForwardFrom reads its pointer regardless.
  bias_blob_ = std::make_unique<Blob>(layer_name_ + "_bias_blob");
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_term_ && !float_layer_ ? bias_fl_ : 0) != 0)
    return Reject("memory for the bias");
  // The bias lies directly behind the weights in the stream, hence the offset by their byte count.
  if (bias_term_ && FillBias(cursor.pos + bytes.weights, float_layer_ || declared_weight_type_ == 4,
                             "-31 <= weight_fl_ - bias_fl_ + bottom_fl <= 31") != 0)
    return 1;
  if (bias_term_ || float_layer_)
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  FinishLoad(bytes.weights + bytes.bias, used);
  return 0;
}

// A 1x1 kernel with stride 1 and no padding sees each bottom pixel as a ready-made row, provided
// the row is as long as the weight stride. Over 16 channels that holds and the bottom is used
// directly; over 12 the weight stride is 16, so patches padded to 16 are built instead. SetScratch
// asks again, so the window, channel and type fields must not change after Init.
bool ConvolutionLayer::NeedsPatches() const {
  const bool plain_1x1 = kernel_h_ == 1 && kernel_w_ == 1 && stride_h_ == 1 && stride_w_ == 1 &&
                         pad_top_ == 0 && pad_bottom_ == 0 && pad_left_ == 0 && pad_right_ == 0;
  const bool typed = weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4;
  return !(plain_1x1 && (bottom_channel_ % 8 == 0 || !typed));
}

int ConvolutionLayer::Init(StorePtr store) {
  if (!bottom_blob_ || !weight_blob_)
    return Reject("weights loaded before Init");
  if (bottom_blob_->Channel() != bottom_channel_)
    return Reject("bottom channel count as when the weights were loaded");
  if (ShapeWindowTop(store, kernel_h_, kernel_w_) != 0)
    return 1;
  const int64_t out_h = top_blob_->Height();
  const int64_t out_w = top_blob_->Width();
  if (NeedsPatches()) {
    const int32_t kpad = weight_blob_->Channel();
    if (!ShapeFits(1, out_h, out_w, kpad, bottom_type_))
      return Reject("patch matrix fits in memory");
    // The patch matrix lives in the scratch memory: its size is requested here and SetScratch
    // supplies its address.
    patch_blob_->SetShape(1, static_cast<int32_t>(out_h), static_cast<int32_t>(out_w), kpad,
                          bottom_type_, bottom_fl_);
    (*store)->RaiseScratchRequest(patch_blob_->ByteSize());
    use_patches_ = true;
  }
  const int32_t depth = use_patches_ ? patch_blob_->Channel() : bottom_channel_;
  if (UsesGemm(depth)) {
    // Patches are multiplied one image at a time, so the batch size stays out of the count;
    // without patches the whole batch is one product, as in ForwardFrom.
    const int64_t pixels = out_h * out_w * (use_patches_ ? 1 : bottom_blob_->Num());
    // Gemm receives the same scratch base as the patch matrix, so it is told how many bytes the
    // patches take.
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

// Takes the bottom as an argument so that a derived layer can pass a converted copy of
// bottom_blob_. The copy must have the same shape, since the top and the patch matrix were sized
// for it in Init.
int ConvolutionLayer::ForwardFrom(const Blob* bottom) {
  if (bottom_type_ != 4) {
    Print("conv: case not implementation");
    return 0;
  }
  float* top = top_blob_->FloatData();
  // With a buffer not yet attached, the run does nothing and still returns 0.
  if (!top || !bottom->Data() || (use_patches_ && !patch_blob_->Data()))
    return 0;
  const int32_t m = weight_blob_->Num();
  const float* weights = weight_blob_->FloatData();
  const float* bias = bias_blob_->FloatData();
  const int32_t out_pixels = top_blob_->Height() * top_blob_->Width();
  if (use_patches_) {
    const PatchGeometry g{bottom->Height(),    bottom->Width(),    bottom->Channel(),
                          kernel_h_,           kernel_w_,          stride_h_,
                          stride_w_,           pad_top_,           pad_left_,
                          top_blob_->Height(), top_blob_->Width(), patch_blob_->Channel()};
    ConvolvePatchesFloat(bottom->FloatData(), bottom->Num(), g, patch_blob_->FloatData(), weights,
                         packed_weights_, bias, top, m, relu_term_, gemm_.get());
  } else {
    ConvolveFloat(bottom->FloatData(), weights, packed_weights_, bias, top,
                  out_pixels * bottom->Num(), m, bottom->Channel(), relu_term_, gemm_.get());
  }
  // Brings the accumulator to the top's fraction length. With a shift of -8 the addend is 2^-7 and
  // the scale 2^-8, so 1280 becomes a little over 5.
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
  // Later checks run only while none has failed, so the message names the first failure and the
  // window values follow it.
  const char* failed = FailedWindow(/*square=*/false, /*small_pads=*/true);
  if (!failed)
    failed = FailedTypesAndNames(TypeRule::kFloatBias);
  if (!failed && weight_type_ == 2 && bottom_channel_ > 2048)
    failed = "K <= 2048";
  if (!failed)
    return;
  Reject(failed);
  PrintWindowValues(/*with_pad=*/true);
}

}  // namespace nexel
