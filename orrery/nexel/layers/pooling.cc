/*
 * Slides a window over each image and writes the maximum or average per channel. Init validates
 * the geometry, derives the top's size through the virtual OutputSize and sizes the sum buffer, so
 * it has to precede Forward. Forward picks a kernel from the pooling word and the element types.
 * Integer bottoms go through EachWindow, which drives a small operation object, while float to
 * float uses PoolFloat with SSE; both take their bounds from Window and so agree on padding and
 * divisors.
 */
#include "orrery/nexel/layers/pooling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Rounds half away from zero.
int32_t RoundAway(float v) {
  // 2.5 becomes 3 and -2.5 becomes -3, where rounding half to even would give 2 and -2.
  return static_cast<int32_t>(std::round(v));
}

}  // namespace

int PoolingLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&kernel_h_);
  fields.Int(&kernel_w_);
  fields.Int(&stride_h_);
  fields.Int(&stride_w_);
  fields.Int(&pad_h_);
  fields.Int(&pad_w_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  fields.Word(&pool_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

void PoolingLayer::ReportMissingBottom() const {
  Print("%s bottom error name = %s", layer_name_.c_str(), bottom_blob_name_.c_str());
}

// Rounds up, so a last partial window is kept. Height 7, kernel 2 and stride 2 give a span of 5
// and ceil(2.5) + 1 = 4 windows, the last starting at row 6 with only one row inside the bottom.
int64_t PoolingLayer::OutputSize(int64_t span, int64_t stride) const {
  return static_cast<int64_t>(std::ceil(static_cast<double>(span) / static_cast<double>(stride))) +
         1;
}

// Rounds down: the same span of 5 with stride 2 gives 3 windows, and row 6 is not visited. The
// division matches a floor because Init has refused negative spans.
int64_t PoolingDownLayer::OutputSize(int64_t span, int64_t stride) const {
  return span / stride + 1;
}

int PoolingLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  if (kernel_h_ < 1 || kernel_w_ < 1)
    return Reject("kernel_h >= 1 && kernel_w >= 1");
  if (stride_h_ < 1 || stride_w_ < 1)
    return Reject("stride_h >= 1 && stride_w >= 1");
  if (pad_h_ < 0 || pad_w_ < 0)
    return Reject("pad_h >= 0 && pad_w >= 0");
  if (top_type_ != 1 && top_type_ != 2 && top_type_ != 4)
    return Reject("top_type == 1 || top_type == 2 || top_type == 4");
  if (top_blob_name_.empty())
    return Reject("a top name");
  const int32_t bottom_type = bottom_blob_->DataType();
  // This mismatch alone only prints a message; Init goes on, and an integer bottom with a float
  // top is accepted.
  if (pool_ == "MAX" && bottom_type != top_type_)
    Print("MAX Pooling only supports bottom and top data type same!!!");
  // The int8 and int16 kernels read the bottom in the top's element type.
  if (top_type_ != 4 && bottom_type != top_type_)
    return Reject("bottom type == top type for an integer top");
  if (bottom_type != 1 && bottom_type != 2 && bottom_type != 4)
    return Reject("bottom type 1, 2 or 4");
  // The span is how far the window can travel: height 7, pad 1 and kernel 3 give 6, hence 4 rows
  // at stride 2. It is computed in 64 bits so that large pads cannot overflow.
  const int64_t span_h = int64_t{bottom_blob_->Height()} + 2 * int64_t{pad_h_} - kernel_h_;
  const int64_t span_w = int64_t{bottom_blob_->Width()} + 2 * int64_t{pad_w_} - kernel_w_;
  if (span_h < 0 || span_w < 0)
    return Reject("kernel no larger than the padded bottom");
  const int64_t out_h = OutputSize(span_h, stride_h_);
  const int64_t out_w = OutputSize(span_w, stride_w_);
  if (!ShapeFits(bottom_blob_->Num(), out_h, out_w, bottom_blob_->Channel(), top_type_))
    return Reject("top fits in memory");
  top_blob_->SetShape(bottom_blob_->Num(), static_cast<int32_t>(out_h), static_cast<int32_t>(out_w),
                      bottom_blob_->Channel(), top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  // Per-channel sums of the integer average, sized here so Forward allocates nothing.
  sums_.assign(static_cast<size_t>(bottom_blob_->Channel()), 0);
  return 0;
}

// The ends are clipped to the bottom but the starts may be negative, and callers rely on that:
// they clamp the start for reading and use the raw one for the divisor. With height 7, kernel 3,
// stride 2 and pad 1, row 0 spans -1 to 2 (3 rows counted, 2 read) and row 3 spans 5 to 7.
void PoolingLayer::Window(int32_t j, int32_t k, int64_t* hs, int64_t* he, int64_t* ws, int64_t* we)
    const {
  *hs = int64_t{j} * stride_h_ - pad_h_;
  *ws = int64_t{k} * stride_w_ - pad_w_;
  *he = std::min<int64_t>(*hs + kernel_h_, bottom_blob_->Height());
  *we = std::min<int64_t>(*ws + kernel_w_, bottom_blob_->Width());
}

int PoolingLayer::Forward() {
  if (!bottom_blob_->Data() || !top_blob_->Data())
    return 0;
  // An unknown pooling word leaves the top untouched and still returns 0 when the top type is a
  // supported one.
  if (pool_ != "MAX" && pool_ != "AVE")
    return top_type_ == 1 || top_type_ == 2 || top_type_ == 4 ? 0 : 2;
  const bool max = pool_ == "MAX";
  switch (top_type_) {
    case 4:
      // Only a float top needs this second switch, since Init makes an integer top share the
      // bottom's type.
      switch (bottom_blob_->DataType()) {
        case 1:
          max ? MaxToFloat<int8_t>() : AveToFloat<int8_t>();
          break;
        case 2:
          max ? MaxToFloat<int16_t>() : AveToFloat<int16_t>();
          break;
        case 4:
          max ? MaxFloat() : AveFloat();
          break;
      }
      return 0;
    case 1:
      max ? MaxInteger<int8_t>(-128) : AveInteger<int8_t>(-128, 127);
      return 0;
    case 2:
      // The maximum starts from the lowest int16 value, while the average is clamped to +-2047.
      max ? MaxInteger<int16_t>(-32768) : AveInteger<int16_t>(-2047, 2047);
      return 0;
    default:
      return 2;
  }
}

// Calls Begin once per window, Add for each position inside the bottom and End with the divisor.
// The out pointer moves on by c values per window, so the loops must visit the top in its storage
// order: image, row, column.
template <typename In, typename Out, typename Op>
void PoolingLayer::EachWindow(Op* op) {
  const Blob& b = *bottom_blob_;
  const int32_t c = b.Channel();
  const In* in = reinterpret_cast<const In*>(b.Data());
  Out* out = reinterpret_cast<Out*>(top_blob_->Data());
  for (int32_t n = 0; n < b.Num(); ++n) {
    const In* image = in + int64_t{n} * b.Height() * b.Width() * c;
    for (int32_t j = 0; j < top_blob_->Height(); ++j) {
      for (int32_t k = 0; k < top_blob_->Width(); ++k, out += c) {
        int64_t hs, he, ws, we;
        Window(j, k, &hs, &he, &ws, &we);
        op->Begin(out);
        for (int64_t y = std::max<int64_t>(hs, 0); y < he; ++y) {
          for (int64_t x = std::max<int64_t>(ws, 0); x < we; ++x)
            op->Add(image + (y * b.Width() + x) * c, out);
        }
        // The divisor counts the leading padding but not the trailing; a window wholly
        // past the bottom's end has none and averages to 0, like one wholly in the
        // leading padding.
        op->End(he > hs && we > ws ? (he - hs) * (we - ws) : 0, out);
      }
    }
  }
}

namespace {

// Running maximum per channel, starting at lowest.
template <typename In, typename Out>
struct MaxOp {
  // Padding is never passed to Add, so it does not count as zero: a window of negative values
  // keeps a negative maximum. A window that covers no position keeps the starting value.
  int32_t c;
  Out lowest;
  void Begin(Out* out) const { std::fill(out, out + c, lowest); }
  void Add(const In* p, Out* out) const {
    for (int32_t ch = 0; ch < c; ++ch)
      out[ch] = std::max(out[ch], static_cast<Out>(p[ch]));
  }
  void End(int64_t, Out*) const {}
};

// Float sum per channel, times scale over the divisor.
template <typename In>
struct AveToFloatOp {
  // Sums of 12 at a fraction length of 2 (scale 0.25) over a divisor of 4 give 0.75.
  int32_t c;
  float scale;
  void Begin(float* out) const { std::fill(out, out + c, 0.0f); }
  void Add(const In* p, float* out) const {
    for (int32_t ch = 0; ch < c; ++ch)
      out[ch] += static_cast<float>(p[ch]);
  }
  void End(int64_t divisor, float* out) const {
    const float d = static_cast<float>(divisor);
    for (int32_t ch = 0; ch < c; ++ch)
      out[ch] = divisor > 0 ? out[ch] * scale / d : 0.0f;
  }
};

// Integer sum per channel; the average as float, rounded half away from zero, clamped.
template <typename T>
struct AveIntegerOp {
  // The running sums live in the caller's 64-bit buffer because they would not fit in T; out is
  // written only in End. A sum of 10 over 4 positions gives 2.5 and is stored as 3.
  int32_t c, low, high;
  int64_t* sums;
  void Begin(T*) { std::fill(sums, sums + c, 0); }
  void Add(const T* p, T*) {
    for (int32_t ch = 0; ch < c; ++ch)
      sums[ch] += p[ch];
  }
  void End(int64_t divisor, T* out) const {
    const float d = static_cast<float>(divisor);
    for (int32_t ch = 0; ch < c; ++ch) {
      const int32_t v = divisor > 0 ? RoundAway(static_cast<float>(sums[ch]) / d) : 0;
      out[ch] = static_cast<T>(std::min(high, std::max(low, v)));
    }
  }
};

}  // namespace

template <typename In>
void PoolingLayer::MaxToFloat() {
  MaxOp<In, float> op{bottom_blob_->Channel(), -FLT_MAX};
  EachWindow<In, float>(&op);
}

template <typename In>
void PoolingLayer::AveToFloat() {
  AveToFloatOp<In> op{bottom_blob_->Channel(), std::ldexp(1.0f, -bottom_blob_->Fl())};
  EachWindow<In, float>(&op);
}

// Float bottom and top: each window is walked once per group of four channels with the
// running maximum or sum held in a vector register (the remaining channels one by one). The
// sums add the window's positions in the same order as the plain loop, so the results are
// the same.
template <bool kMax>
void PoolingLayer::PoolFloat() {
  const Blob& b = *bottom_blob_;
  const int32_t c = b.Channel();
  // Distance in values between vertically adjacent pixels.
  const int64_t row = int64_t{b.Width()} * c;
  const float* in = b.FloatData();
  float* out = top_blob_->FloatData();
  const float scale = std::ldexp(1.0f, -b.Fl());
  const float start = kMax ? -FLT_MAX : 0.0f;
  for (int32_t n = 0; n < b.Num(); ++n) {
    const float* image = in + int64_t{n} * b.Height() * row;
    for (int32_t j = 0; j < top_blob_->Height(); ++j) {
      for (int32_t k = 0; k < top_blob_->Width(); ++k, out += c) {
        int64_t hs, he, ws, we;
        Window(j, k, &hs, &he, &ws, &we);
        const int64_t y0 = std::max<int64_t>(hs, 0), x0 = std::max<int64_t>(ws, 0);
        const int64_t divisor = he > hs && we > ws ? (he - hs) * (we - ws) : 0;
        // Handled before the arithmetic, which would otherwise divide by zero. The maximum needs
        // no such exit: its loops do not run and the starting value is stored.
        if (!kMax && divisor == 0) {
          std::fill(out, out + c, 0.0f);
          continue;
        }
        const float* corner = image + y0 * row + x0 * c;
        const int64_t rows = he - y0, cols = we - x0;
        int32_t ch = 0;
        // Ten channels take two vector passes, leaving channels 8 and 9 to the scalar loop.
        for (; ch + 4 <= c; ch += 4) {
          __m128 acc = _mm_set1_ps(start);
          for (int64_t y = 0; y < rows; ++y) {
            const float* p = corner + y * row + ch;
            // A step of c values reaches the same four channels of the next pixel.
            for (int64_t x = 0; x < cols; ++x, p += c)
              acc = kMax ? _mm_max_ps(acc, _mm_loadu_ps(p)) : _mm_add_ps(acc, _mm_loadu_ps(p));
          }
          // Multiplies before dividing, as the scalar loop does, so a channel's result does not
          // depend on which loop handled it.
          if (!kMax)
            acc = _mm_div_ps(_mm_mul_ps(acc, _mm_set1_ps(scale)),
                             _mm_set1_ps(static_cast<float>(divisor)));
          _mm_storeu_ps(out + ch, acc);
        }
        for (; ch < c; ++ch) {
          float acc = start;
          for (int64_t y = 0; y < rows; ++y) {
            const float* p = corner + y * row + ch;
            for (int64_t x = 0; x < cols; ++x, p += c)
              acc = kMax ? std::max(acc, *p) : acc + *p;
          }
          out[ch] = kMax ? acc : acc * scale / static_cast<float>(divisor);
        }
      }
    }
  }
}

void PoolingLayer::MaxFloat() {
  PoolFloat<true>();
}

void PoolingLayer::AveFloat() {
  PoolFloat<false>();
}

template <typename T>
void PoolingLayer::MaxInteger(int32_t lowest) {
  MaxOp<T, T> op{bottom_blob_->Channel(), static_cast<T>(lowest)};
  EachWindow<T, T>(&op);
  // int16 maxima move to the top's fraction length: trunc((v + r) x 2^d), r = 2^(-d-1)
  // when shifting right. The result saturates to the int16 range instead of wrapping.
  const int32_t d = top_fl_ - bottom_blob_->Fl();
  // int8 maxima are left as they are, whatever the two fraction lengths.
  if (sizeof(T) != 2 || d == 0)
    return;
  T* out = reinterpret_cast<T*>(top_blob_->Data());
  const float factor = std::ldexp(1.0f, d);
  // For d = -2, r is 2 and the factor 0.25: a maximum of 6 becomes 8 x 0.25 = 2, and 5 becomes
  // 1.75, truncated to 1.
  const float r = d < 0 ? std::ldexp(1.0f, -d - 1) : 0.0f;
  for (int64_t i = 0; i < top_blob_->Count(); ++i) {
    // The limits apply while the value is still a float: for d = 1 a maximum of 20000 gives 40000,
    // stored as 32767.
    const float v = std::trunc((static_cast<float>(out[i]) + r) * factor);
    out[i] = static_cast<T>(std::min(32767.0f, std::max(-32768.0f, v)));
  }
}

template <typename T>
void PoolingLayer::AveInteger(int32_t low, int32_t high) {
  // The operation borrows sums_, sized by Init to one entry per channel, so two Forward calls on
  // the same layer must not overlap.
  AveIntegerOp<T> op{bottom_blob_->Channel(), low, high, sums_.data()};
  EachWindow<T, T>(&op);
}

void PoolingLayer::CheckParams() {
  // Unequal pads are reported here although Init accepts them.
  if (kernel_h_ != 0 && stride_h_ != 0 && !top_blob_name_.empty() && pad_h_ == pad_w_ &&
      (top_type_ == 1 || top_type_ == 2 || top_type_ == 4) && !pool_.empty() &&
      !layer_name_.empty() && !bottom_blob_name_.empty())
    return;
  Print("%s parameters error.", layer_name_.c_str());
  // The bottom may still be unbound at this point, in which case its size prints as 0.
  Print("bottom w = %d, h = %d", bottom_blob_ ? bottom_blob_->Width() : 0,
        bottom_blob_ ? bottom_blob_->Height() : 0);
  Print("kernel = %d, stride = %d, pad = %d, top = %d, pooling = %s", kernel_h_, stride_h_, pad_h_,
        top_type_, pool_.c_str());
}

}  // namespace nexel
