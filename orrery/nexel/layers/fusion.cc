#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/elementwise.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Adds the per-channel vector of fixed-point bottom 1 to fixed-point bottom 0 as real
// values; a float top takes the sum, a fixed-point top of the bottoms' type the sum rounded
// (halves up) at top_fl and clamped to the type's range ([0, high] with relu).
template <typename T>
void FuseFixed(const Blob& a,
               const Blob& b,
               int32_t top_type,
               int32_t top_fl,
               bool relu,
               uint8_t* top) {
  const T* pa = reinterpret_cast<const T*>(a.Data());
  const T* pb = reinterpret_cast<const T*>(b.Data());
  auto pow2 = [](int64_t e) {
    return std::ldexp(1.0, static_cast<int>(std::max<int64_t>(-1100, std::min<int64_t>(1100, e))));
  };
  const double sa = pow2(-int64_t{a.Fl()});
  const double sb = pow2(-int64_t{b.Fl()});
  const double st = pow2(top_fl);
  const double high = sizeof(T) == 1 ? 127 : 2047;
  const double low = relu ? 0 : (sizeof(T) == 1 ? -128 : -2047);
  const int64_t positions = int64_t{a.Height()} * a.Width();
  const int32_t c = a.Channel();
  for (int32_t n = 0; n < a.Num(); ++n) {
    const T* vec = pb + int64_t{n} * c;
    for (int64_t p = 0; p < positions; ++p) {
      const int64_t base = (n * positions + p) * c;
      for (int32_t k = 0; k < c; ++k) {
        const double v = static_cast<double>(pa[base + k]) * sa + static_cast<double>(vec[k]) * sb;
        if (top_type == 4) {
          const float f = static_cast<float>(v);
          reinterpret_cast<float*>(top)[base + k] = relu && f < 0.0f ? 0.0f : f;
        } else {
          // The clamp comes first, so the conversion never sees an out-of-range value.
          const double q = std::min(high, std::max(low, std::floor(v * st + 0.5)));
          reinterpret_cast<T*>(top)[base + k] = static_cast<T>(q);
        }
      }
    }
  }
}

// Calls f(bottom 0's image, the item's per-channel vector, the top's image, positions,
// channels) for every batch item of float bottoms.
template <typename F>
void ForEachImage(const Blob& a, const Blob& b, float* out, F f) {
  const int64_t positions = int64_t{a.Height()} * a.Width();
  const int32_t c = a.Channel();
  for (int32_t n = 0; n < a.Num(); ++n) {
    const int64_t base = n * positions * c;
    f(a.FloatData() + base, b.FloatData() + int64_t{n} * c, out + base, positions, c);
  }
}

}  // namespace

int FusionLayer::Init(StorePtr store) {
  if (top_type_ != 1 && top_type_ != 2 && top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  if (CheckBottomTypes() != 0 || CheckChannelVector() != 0)
    return 1;
  const int32_t type = bottom_blobs_[0]->DataType();
  // The sum is written in the bottoms' type (float bottoms: always float), so the top must
  // be sized for that type.
  if (type == 4 && top_type_ != 4)
    return Reject("a float top (top type 4) for float bottoms");
  if (type != 4 && top_type_ != 4 && top_type_ != type)
    return Reject("a fixed-point top of the bottoms' element type");
  return ShapeTop(store, layer_name_);
}

int FusionLayer::Forward() {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  uint8_t* top = top_blob_->Data();
  if (!a.Data() || !b.Data() || !top)
    return 0;
  if (a.DataType() == 1) {
    FuseFixed<int8_t>(a, b, top_type_, top_fl_, relu_term_, top);
  } else if (a.DataType() == 2) {
    FuseFixed<int16_t>(a, b, top_type_, top_fl_, relu_term_, top);
  } else if (a.DataType() == 4) {
    // Float bottoms are added as stored, without their fraction lengths.
    ForEachImage(a, b, top_blob_->FloatData(),
                 [this](const float* x, const float* v, float* out, int64_t positions, int32_t c) {
                   ChannelMapFloat(x, nullptr, v, out, positions, c,
                                   relu_term_ ? ChannelRelu::kMaxZero : ChannelRelu::kNone,
                                   wide_vectors_);
                 });
  }
  return 0;
}

namespace {

// The conditions Fusion and SEScale share after the top type; the first that fails, or
// null.
const char* ChannelVectorFailure(const std::string& layer_name,
                                 const std::string& top_name,
                                 const std::vector<std::string>& bottom_names,
                                 Blob* const bottoms[2]) {
  if (layer_name.empty())
    return "layer_name_.size() != 0";
  if (top_name.empty())
    return "top_blob_name_.size() != 0";
  if (bottom_names.size() != 2)
    return "bottom_blob_names_.size() == 2";
  if (!bottoms[0] || !bottoms[1])
    return "bottom_blobs_.size() == 2";
  if (bottoms[0]->Num() != bottoms[1]->Num())
    return "bottom_blobs_[0]->Num() == bottom_blobs_[1]->Num()";
  if (bottoms[0]->Channel() != bottoms[1]->Channel())
    return "bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()";
  if (bottoms[1]->Height() != 1)
    return "bottom_blobs_[1]->Height() == 1";
  if (bottoms[1]->Width() != 1)
    return "bottom_blobs_[1]->Width() == 1";
  return nullptr;
}

}  // namespace

void FusionLayer::CheckParams() {
  const char* failed = nullptr;
  if (!(top_type_ == 1 || top_type_ == 2 || top_type_ == 4))
    failed = "top_type_ == 1 || top_type_ == 2 || top_type_ == 4";
  else
    failed = ChannelVectorFailure(layer_name_, top_blob_name_, bottom_blob_names_, bottom_blobs_);
  if (!failed && top_type_ != 4 && top_fl_ == 0)
    failed = "fl_layer_out_ != 0";
  if (failed)
    Reject(failed);
}

int SEScaleLayer::Init(StorePtr store) {
  // The product is always written as floats.
  if (top_type_ != 4)
    return Reject("top_type_ == 4");
  if (CheckBottomTypes() != 0 || CheckChannelVector() != 0)
    return 1;
  if (bottom_blobs_[0]->DataType() != 4)
    return Reject("float bottoms");
  return ShapeTop(store, top_blob_name_);
}

int SEScaleLayer::Forward() {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  float* out = top_blob_->FloatData();
  if (!a.Data() || !b.Data() || !out || a.DataType() != 4)
    return 0;
  ForEachImage(
      a, b, out, [this](const float* x, const float* v, float* o, int64_t positions, int32_t c) {
        ChannelMapFloat(x, v, nullptr, o, positions, c,
                        relu_term_ ? ChannelRelu::kMaxZero : ChannelRelu::kNone, wide_vectors_);
      });
  return 0;
}

void SEScaleLayer::CheckParams() {
  const char* failed = top_type_ != 4 ? "top_type_ == 4"
                                      : ChannelVectorFailure(layer_name_, top_blob_name_,
                                                             bottom_blob_names_, bottom_blobs_);
  if (failed)
    Reject(failed);
}

}  // namespace nexel
