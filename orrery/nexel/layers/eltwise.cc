/*
 * Provides the base for layers with two bottoms and one top, plus the element-wise sum and
 * product. Parse keeps the declared type apart from the type used to shape the top, BindBottoms
 * looks up both inputs, and Init checks them before shaping and publishing the top. Forward
 * dereferences the bound pointers without testing them, so it relies on that order. Inputs are
 * scaled by 2^-fl as they are combined, which lets the two bottoms have different fraction
 * lengths.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/elementwise.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// 2^e as a float; exponents far outside the float range give 0 or infinity.
float Pow2(int64_t e) {
  // Clamping keeps the narrowing to int in range and loses nothing: 2^300 is already beyond the
  // largest float and 2^-300 below the smallest.
  return std::ldexp(1.0f, static_cast<int>(std::max<int64_t>(-300, std::min<int64_t>(300, e))));
}

// Adds the real values of both bottoms: 64 at fl 7 is 0.5 and 32 at fl 4 is 2, so the output is
// 2.5.
template <typename T>
void AddFixed(const Blob& a, const Blob& b, bool relu, float* out) {
  const T* pa = reinterpret_cast<const T*>(a.Data());
  const T* pb = reinterpret_cast<const T*>(b.Data());
  const float sa = Pow2(-int64_t{a.Fl()});
  const float sb = Pow2(-int64_t{b.Fl()});
  const int64_t n = a.Count();
  for (int64_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(pb[i]) * sb + static_cast<float>(pa[i]) * sa;
    out[i] = relu && x < 0.0f ? 0.0f : x;
  }
}

}  // namespace

TwoBottomLayer::TwoBottomLayer(bool relu_default, bool float_compute)
    : top_blob_(std::make_unique<Blob>()),
      relu_term_(relu_default),
      float_compute_(float_compute) {}

int TwoBottomLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  // Exactly two empty names, so the indexed reads below are valid and a repeated Parse does not
  // grow the list.
  bottom_blob_names_.assign(2, std::string());
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_names_[0]);
  fields.Word(&bottom_blob_names_[1]);
  fields.Word(&top_blob_name_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  fields.Flag(&relu_term_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  // Saved before top_type_ can be overwritten. An Eltwise line with type 1 ends with top_type_ 4
  // and declared_top_type_ 1; a Fusion line keeps 1 in both.
  declared_top_type_ = top_type_;
  if (float_compute_) {
    // The sums compute in float; the declared type is what the caller asks to receive.
    top_type_ = 4;
    top_blob_->SetRequestedType(declared_top_type_);
  }
  return 0;
}

// The pointers are borrowed from the store, not owned, so the bound blobs must outlive their use
// here.
int TwoBottomLayer::BindBottoms(StorePtr store) {
  for (int i = 0; i < 2; ++i) {
    bottom_blobs_[i] = (*store)->FindBlob(bottom_blob_names_[i] + "_output");
    if (!bottom_blobs_[i]) {
      Print("Can not find layer name = %s !!!", bottom_blob_names_[i].c_str());
      return 3;
    }
  }
  return 0;
}

int TwoBottomLayer::CheckBottomTypes() const {
  if (!bottom_blobs_[0] || !bottom_blobs_[1])
    return Reject("bottoms bound before Init");
  const int32_t type = bottom_blobs_[0]->DataType();
  if (type != 1 && type != 2 && type != 4)
    return Reject("bottom element type 1, 2 or 4");
  // Forward picks one element type from bottom 0 and reads both bottoms with it, so a mixed pair
  // would be misread.
  if (bottom_blobs_[1]->DataType() != type)
    return Reject("bottoms of one element type");
  return 0;
}

// Dereferences both bottoms, so callers run CheckBottomTypes first, which rejects null ones.
int TwoBottomLayer::CheckChannelVector() const {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  if (a.Num() != b.Num())
    return Reject("bottom_blobs_[0]->Num() == bottom_blobs_[1]->Num()");
  if (a.Channel() != b.Channel())
    return Reject("bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()");
  if (b.Height() != 1)
    return Reject("bottom_blobs_[1]->Height() == 1");
  if (b.Width() != 1)
    return Reject("bottom_blobs_[1]->Width() == 1");
  return 0;
}

int TwoBottomLayer::ShapeTop(StorePtr store, const std::string& publish_name) {
  const Blob& a = *bottom_blobs_[0];
  if (!ShapeFits(a.Num(), a.Height(), a.Width(), a.Channel(), top_type_))
    return Reject("top fits in memory");
  // The shape is set before the blob is registered, so a layer that looks it up finds its sizes in
  // place. The layer keeps ownership.
  top_blob_->SetShape(a.Num(), a.Height(), a.Width(), a.Channel(), top_type_, top_fl_);
  (*store)->RegisterBlob(publish_name + "_output", top_blob_.get());
  return 0;
}

int EltwiseLayer::Init(StorePtr store) {
  if (declared_top_type_ != 1 && declared_top_type_ != 2 && declared_top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  if (CheckBottomTypes() != 0)
    return 1;
  // Only the counts must match: 1x2x2x3 and 1x1x1x12 can be added, and the top takes bottom 0's
  // shape.
  if (bottom_blobs_[0]->Count() != bottom_blobs_[1]->Count())
    return Reject("bottom_blobs_[0]->Count() == bottom_blobs_[1]->Count()");
  return ShapeTop(store, top_blob_name_);
}

int EltwiseLayer::Forward() {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  float* out = top_blob_->FloatData();
  if (!a.Data() || !b.Data() || !out)
    return 0;
  if (a.DataType() == 1) {
    AddFixed<int8_t>(a, b, relu_term_, out);
  } else if (a.DataType() == 2) {
    AddFixed<int16_t>(a, b, relu_term_, out);
  } else if (a.DataType() == 4) {
    // A declared float top gets the real sum (the raw one when both fl are 0, which is
    // the same); a declared fixed-point top gets it in units of 2^-top_fl, unrounded.
    const float st = declared_top_type_ == 4 ? 1.0f : Pow2(top_fl_);
    // For a real sum of 2.5, a declared type 1 with top fl 4 makes st 16 and the stored value
    // 40.0.
    AddScaledFloat(a.FloatData(), Pow2(-int64_t{a.Fl()}), b.FloatData(), Pow2(-int64_t{b.Fl()}), st,
                   relu_term_, out, a.Count());
  }
  return 0;
}

void EltwiseLayer::CheckParams() {
  // A fixed-point top with fl 0 is reported here, although Init does not refuse it.
  const bool valid =
      (declared_top_type_ == 1 || declared_top_type_ == 2 || declared_top_type_ == 4) &&
      !layer_name_.empty() && !top_blob_name_.empty() && bottom_blob_names_.size() == 2 &&
      (declared_top_type_ == 4 || top_fl_ != 0);
  if (!valid) {
    Print("%s parameters error.", layer_name_.c_str());
    Print("top = %d", declared_top_type_);
  }
}

int EltwiseProdLayer::Init(StorePtr store) {
  // Tests the declared type because Parse has already set top_type_ to 4.
  if (declared_top_type_ != 4)
    return Reject("top_type_ == 4");
  if (CheckBottomTypes() != 0)
    return 1;
  // CheckBottomTypes also admits types 1 and 2, but Forward multiplies floats only.
  if (bottom_blobs_[0]->DataType() != 4)
    return Reject("float bottoms");
  if (bottom_blobs_[0]->Count() != bottom_blobs_[1]->Count())
    return Reject("bottom_blobs_[0]->Count() == bottom_blobs_[1]->Count()");
  return ShapeTop(store, top_blob_name_);
}

// Float bottoms are still scaled by their fl: 6 at fl 1 times 8 at fl 2 is 3 x 2 = 6.
int EltwiseProdLayer::Forward() {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  float* out = top_blob_->FloatData();
  if (!a.Data() || !b.Data() || !out)
    return 0;
  // Scales of 1 (both fl 0) leave the raw product: multiplying by 1 is exact.
  MulScaledFloat(a.FloatData(), Pow2(-int64_t{a.Fl()}), b.FloatData(), Pow2(-int64_t{b.Fl()}),
                 relu_term_, out, a.Count());
  return 0;
}

// The chain stops at the first failed condition, so at most one message is printed.
void EltwiseProdLayer::CheckParams() {
  if (declared_top_type_ != 4)
    Reject("top_type_ == 4");
  else if (layer_name_.empty())
    Reject("layer_name_.size() != 0");
  else if (top_blob_name_.empty())
    Reject("top_blob_name_.size() != 0");
  else if (bottom_blob_names_.size() != 2)
    Reject("bottom_blob_names_.size() == 2");
}

}  // namespace nexel
