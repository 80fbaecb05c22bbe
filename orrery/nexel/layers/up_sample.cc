/*
 * Doubles the height and width of a blob by pixel repetition or by weighting four neighbours.
 * Parse settles the mode, and Init shapes the top and, for the two interpolating modes, builds one
 * table per axis with source indices and weights. Forward picks the path from the mode and the
 * element type. EachOutput walks the tables and finds the neighbours, while the float and integer
 * versions differ only in the function that combines them, so Init must run before Forward
 * whenever the bottom's size changes.
 */
#include <cmath>
#include <cstring>

#include "orrery/nexel/layers/pooling.h"
#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Source rows (or columns) of a doubled extent: t = (i + 0.5) / 2 - 0.5 splits into the
// index floor(t) and the neighbour's share a = t - floor(t). BILINEAR keeps the index
// inside [0, size - 1], dropping the neighbour at either end; LINEAR keeps index -1 and
// index size - 1 with a neighbour beyond the edge, which Forward leaves out.
std::vector<UpSampleLayer::TableEntry> BuildTable(int32_t size, bool bilinear) {
  std::vector<UpSampleLayer::TableEntry> table(static_cast<size_t>(size) * 2);
  for (int32_t i = 0; i < 2 * size; ++i) {
    // For size 3, i = 0 to 5 gives t = -0.25, 0.25, 0.75, 1.25, 1.75, 2.25. So i = 3 reads index 1
    // with a share of 0.25 from index 2.
    const float t = (static_cast<float>(i) + 0.5f) * 0.5f - 0.5f;
    int32_t index = static_cast<int32_t>(std::floor(t));
    float a = t - static_cast<float>(index);
    if (bilinear) {
      // At i = 0 the floor is -1 with a = 0.75; BILINEAR turns this into index 0 at full weight.
      if (index < 0) {
        index = 0;
        a = 0.0f;
      }
      if (index >= size - 1) {
        index = size - 1;
        a = 0.0f;
      }
    }
    UpSampleLayer::TableEntry& e = table[static_cast<size_t>(i)];
    e.index = static_cast<int16_t>(index);
    e.w0 = 1.0f - a;
    e.w1 = a;
    // d1 is taken as the remainder rather than rounded by itself, so each pair sums to exactly
    // 512: a = 0.25 gives 384 and 128. The integer path's final shift relies on that sum.
    e.d0 = static_cast<int16_t>(std::round((1.0f - a) * 512.0f));
    e.d1 = static_cast<int16_t>(512 - e.d0);
  }
  return table;
}

template <typename T>
const T* Pixel(const T* image, int32_t y, int32_t x, int32_t w, int32_t c) {
  // Widening y first makes the whole offset 64-bit, so large images do not overflow it.
  return image + (int64_t{y} * w + x) * c;
}

}  // namespace

int UpSampleLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  fields.Word(&mode_);
  // Any other word falls back to NEAREST, so Init and Forward have just three modes to tell apart.
  if (mode_ != "LINEAR" && mode_ != "BILINEAR")
    mode_ = "NEAREST";
  if (top_blob_name_ != layer_name_) {
    Print("ERROR!! layer_name top_name should same %s, %s!!", layer_name_.c_str(),
          top_blob_name_.c_str());
    top_blob_name_ = layer_name_;
  }
  return 0;
}

void UpSampleLayer::ReportMissingBottom() const {
  Print("%s bottom error name = %s", layer_name_.c_str(), bottom_blob_name_.c_str());
}

int UpSampleLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  const Blob& b = *bottom_blob_;
  const int32_t type = b.DataType();
  if (type != 1 && type != 2 && type != 4)
    return Reject("bottom type 1, 2 or 4");
  // Doubled in 64 bits because twice a large int32 extent would overflow; ShapeFits must accept
  // the values before they are narrowed for SetShape.
  const int64_t out_h = 2 * int64_t{b.Height()};
  const int64_t out_w = 2 * int64_t{b.Width()};
  if (!ShapeFits(b.Num(), out_h, out_w, b.Channel(), type))
    return Reject("top fits in memory");
  const bool interpolated = mode_ == "LINEAR" || mode_ == "BILINEAR";
  // The tables hold 16-bit source indices.
  if (interpolated && (b.Height() > 32767 || b.Width() > 32767))
    return Reject("height and width below 32768 for interpolation");
  top_blob_->SetShape(b.Num(), static_cast<int32_t>(out_h), static_cast<int32_t>(out_w),
                      b.Channel(), type, b.Fl());
  InheritType(b, top_blob_.get());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  // Clearing first keeps tables from an earlier Init from outliving a change of mode.
  row_table_.clear();
  col_table_.clear();
  if (interpolated) {
    row_table_ = BuildTable(b.Height(), mode_ == "BILINEAR");
    col_table_ = BuildTable(b.Width(), mode_ == "BILINEAR");
  }
  return 0;
}

int UpSampleLayer::Forward() {
  if (!bottom_blob_->Data() || !top_blob_->Data())
    return 0;
  if (mode_ == "NEAREST") {
    Nearest();
    return 0;
  }
  if (row_table_.empty() || col_table_.empty())
    return 0;
  switch (bottom_blob_->DataType()) {
    case 1:
      Interpolate<int8_t>();
      break;
    case 2:
      Interpolate<int16_t>();
      break;
    case 4:
      InterpolateFloat();
      break;
  }
  return 0;
}

// Copies pixels as raw bytes, so one routine serves every element type. A source row 1 2 becomes 1
// 1 2 2, written twice. It covers all images of the batch, unlike EachOutput.
void UpSampleLayer::Nearest() {
  const Blob& b = *bottom_blob_;
  const size_t pixel = static_cast<size_t>(b.Channel()) * b.DataType();
  const size_t out_row = pixel * top_blob_->Width();
  const uint8_t* in = b.Data();
  uint8_t* out = top_blob_->Data();
  for (int64_t row = 0; row < int64_t{b.Num()} * b.Height(); ++row) {
    // Each source row fills two output rows. Counting rows across the whole batch works because
    // every top image is also exactly twice as high.
    uint8_t* o = out + row * 2 * out_row;
    for (int32_t x = 0; x < b.Width(); ++x, in += pixel) {
      std::memcpy(o + 2 * x * pixel, in, pixel);
      std::memcpy(o + (2 * x + 1) * pixel, in, pixel);
    }
    // The second row copies the finished first one, so it has to come after the x loop.
    std::memcpy(o + out_row, o, out_row);
  }
}

// Visits every output pixel of the first batch item with its four neighbours (null when
// outside the bottom: never addressed) and their table entries; combine(p00, p10, p01,
// p11, row, col, ch) gives one channel's value.
template <typename T, typename Combine>
void UpSampleLayer::EachOutput(Combine combine) {
  const Blob& b = *bottom_blob_;
  const int32_t h = b.Height(), w = b.Width(), c = b.Channel();
  const T* in = reinterpret_cast<const T*>(b.Data());
  T* out = reinterpret_cast<T*>(top_blob_->Data());
  for (const TableEntry& ry : row_table_) {
    const int32_t r = ry.index;
    // An index of -1 has only its second neighbour inside, and h - 1 only its first. Both cases
    // are tested before Pixel forms an address.
    const bool row0 = r >= 0 && r < h, row1 = r + 1 >= 0 && r + 1 < h;
    for (const TableEntry& cx : col_table_) {
      const int32_t col = cx.index;
      const bool col0 = col >= 0 && col < w, col1 = col + 1 >= 0 && col + 1 < w;
      const T* p00 = row0 && col0 ? Pixel(in, r, col, w, c) : nullptr;
      const T* p10 = row1 && col0 ? Pixel(in, r + 1, col, w, c) : nullptr;
      const T* p01 = row0 && col1 ? Pixel(in, r, col + 1, w, c) : nullptr;
      const T* p11 = row1 && col1 ? Pixel(in, r + 1, col + 1, w, c) : nullptr;
      for (int32_t ch = 0; ch < c; ++ch)
        out[ch] = combine(p00, p10, p01, p11, ry, cx, ch);
      // Output pixels are written strictly in table order, rows outside and columns inside, so out
      // needs no index of its own.
      out += c;
    }
  }
}

void UpSampleLayer::InterpolateFloat() {
  EachOutput<float>([](const float* p00, const float* p10, const float* p01, const float* p11,
                       const TableEntry& ry, const TableEntry& cx, int32_t ch) {
    // A missing neighbour adds nothing and the other weights are not rescaled: a LINEAR top's
    // first pixel is 0.75 x 0.75 = 0.5625 of the source's first pixel.
    float v = 0.0f;
    if (p00)
      v += p00[ch] * cx.w0 * ry.w0;
    if (p10)
      v += p10[ch] * cx.w0 * ry.w1;
    if (p01)
      v += p01[ch] * cx.w1 * ry.w0;
    if (p11)
      v += p11[ch] * cx.w1 * ry.w1;
    return v;
  });
}

// (wx0 (wy0 v00 + wy1 v10) + wx1 (wy1 v11 + wy0 v01)) >> 18, on 64 bits: int16 values
// times 512 x 512 exceed 32 bits.
template <typename T>
void UpSampleLayer::Interpolate() {
  EachOutput<T>([](const T* p00, const T* p10, const T* p01, const T* p11, const TableEntry& ry,
                   const TableEntry& cx, int32_t ch) {
    const int64_t v00 = p00 ? p00[ch] : 0;
    const int64_t v10 = p10 ? p10[ch] : 0;
    const int64_t v01 = p01 ? p01[ch] : 0;
    const int64_t v11 = p11 ? p11[ch] : 0;
    const int64_t sum = cx.d0 * (ry.d0 * v00 + ry.d1 * v10) + cx.d1 * (ry.d1 * v11 + ry.d0 * v01);
    // Both weight pairs sum to 512, so the total weight is 2 to the power 18, which the shift
    // divides out. Columns of 10 and 20 with weights 384 and 128 give 12.5, stored as 12.
    return static_cast<T>(sum >> 18);
  });
}

}  // namespace nexel
