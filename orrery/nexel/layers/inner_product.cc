/*
 * Multiplies each flattened bottom image by a matrix of num_kernel_ rows and adds one bias per
 * row. LoadWeights has to run first: it binds the bottom, decodes weights and bias into float
 * blobs and packs the weights. Init then checks the bottom against those weights, shapes the top
 * and requests scratch, and Forward hands everything to ConvolveFloat. The row length K is kept as
 * the weight blob's channel count, which both Init and Forward read back.
 */
#include "orrery/nexel/layers/inner_product.h"

#include <cmath>
#include <cstring>

#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/log.h"

namespace nexel {

InnerProductLayer::InnerProductLayer() : gemm_(std::make_unique<Gemm>()) {}

InnerProductLayer::~InnerProductLayer() = default;

int InnerProductLayer::Parse(const std::string& line) {
  LineFields fields(line);
  ParseName(&fields);
  // The kernel count sits between the name fields and the tail, so these three reads must keep
  // their order.
  fields.Int(&num_kernel_);
  return ParseTail(&fields, {/*top_named_after_layer=*/true, /*compute_in_float=*/true});
}

// *used stays 0 on every failing path and gets the byte count of weights plus bias only once all
// of it has been read.
int InnerProductLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  *used = 0;
  bottom_blob_ = (*store)->FindBlob(bottom_blob_name_ + "_output");
  if (!bottom_blob_) {
    Print("%s InnerProduct bottom error name = %s", layer_name_.c_str(), bottom_blob_name_.c_str());
    return 3;
  }
  bottom_type_ = bottom_blob_->DataType();
  bottom_fl_ = bottom_blob_->Fl();
  if (num_kernel_ < 1)
    return Reject("num_kernel_ >= 1");
  if (CheckDeclaredTypes() != 0)
    return 1;
  // The first factor is widened so that the product is formed in 64 bits: a 7 x 7 x 512 bottom
  // gives k = 25088. ShapeFits has to pass before k is narrowed to int32_t below.
  const int64_t k =
      int64_t{bottom_blob_->Height()} * bottom_blob_->Width() * bottom_blob_->Channel();
  if (!ShapeFits(num_kernel_, 1, 1, k, 4))
    return Reject("num_kernel x bottom size fits in memory");
  const int64_t count = num_kernel_ * k;
  const MemStore& ms = **store;
  ArrayBytes bytes;
  if (!ArraysWithin(cursor, ms, count, declared_weight_type_, declared_bias_type_, &bytes))
    return 1;
  weight_blob_ = std::make_unique<Blob>(layer_name_ + "_weight_blob");
  if (weight_blob_->Reshape(num_kernel_, 1, 1, static_cast<int32_t>(k), 4, weight_fl_) != 0)
    return 1;
  float* w = weight_blob_->FloatData();
  if (DecodeWeightRows(cursor, ms, 1, count, count, declared_weight_type_, w) != 0)
    return 1;
  (*store)->RegisterParam(weight_blob_->Name(), weight_blob_.get());
  bias_blob_ = std::make_unique<Blob>(layer_name_ + "_bias_blob");
  // The blob is made without a bias term too, so Forward can pass its pointer in either case.
  if (bias_blob_->Reshape(num_kernel_, 1, 1, 1, 4, bias_term_ ? bias_fl_ : 0) != 0)
    return 1;
  if (bias_term_) {
    // The bias values start right after the weight bytes in the stream.
    if (FillBias(cursor.pos + bytes.weights, declared_weight_type_ == 4,
                 "-31 <= bottom fl + weight_fl_ - bias_fl_ <= 31") != 0)
      return 1;
    (*store)->RegisterParam(bias_blob_->Name(), bias_blob_.get());
  } else {
    // The packed kernel always adds a bias.
    std::memset(bias_blob_->FloatData(), 0, sizeof(float) * num_kernel_);
  }
  // Packing reads w, so it must follow the decoding.
  packed_weights_ = PackConvWeights(w, num_kernel_, static_cast<int32_t>(k));
  *used = static_cast<int32_t>(bytes.weights + bytes.bias);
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
  // Each image becomes one position with a channel per kernel: 4 images and 10 kernels give 4 x 1
  // x 1 x 10.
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
  // A fraction length of 3 gives a scale of 0.125, so a stored 16 becomes 2.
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
  const auto typed = [](int32_t t) { return t == 1 || t == 2 || t == 4; };
  // This only prints; it neither returns a status nor changes a field.
  if (num_kernel_ != 0 && typed(bias_type_) && typed(weight_type_) && typed(top_type_) &&
      typed(bottom_type_) && weight_type_ == top_type_ && !FailedNames())
    return;
  Print("%s parameters error.", layer_name_.c_str());
  Print("num_kernel = %d, bias = %d, weight = %d, top = %d, bottom = %d", num_kernel_, bias_type_,
        weight_type_, top_type_, bottom_type_);
}

}  // namespace nexel
