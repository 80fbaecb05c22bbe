/*
 * Multiplies two bottoms as matrices, each optionally transposed. Both operands are brought to the
 * same layout, rows of depth_ consecutive values, so every top element is the dot product of a row
 * of A' and a row of B'. After Parse, BindBottoms has to find the blobs before Init can derive the
 * sizes and reserve staging copies for transposed operands. Forward refills those copies, then
 * runs an integer product for int8 and int16 or the Gemm object for float.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "orrery/nexel/layers/elementwise.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Copies element (row i, column k) of a rows x cols block to k x rows + i.
template <typename T>
void Transpose(const uint8_t* src, uint8_t* dst, int64_t rows, int64_t cols) {
  // A 2 x 3 block 1 2 3 / 4 5 6 comes out as 1 4 2 5 3 6.
  const T* in = reinterpret_cast<const T*>(src);
  T* out = reinterpret_cast<T*>(dst);
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t k = 0; k < cols; ++k)
      out[k * rows + i] = in[i * cols + k];
}

}  // namespace

MatrixMulLayer::MatrixMulLayer()
    : top_blob_(std::make_unique<Blob>()), gemm_(std::make_unique<Gemm>()) {
  staging_[0] = std::make_unique<Blob>();
  staging_[1] = std::make_unique<Blob>();
}

MatrixMulLayer::~MatrixMulLayer() = default;

int MatrixMulLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  bottom_blob_names_.assign(2, std::string());
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_names_[0]);
  fields.Int(&transpose_[0]);
  fields.Word(&bottom_blob_names_[1]);
  fields.Int(&transpose_[1]);
  fields.Word(&top_blob_name_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  return fields.overflowed() ? Reject("a number beyond 32 bits") : 0;
}

int MatrixMulLayer::BindBottoms(StorePtr store) {
  for (int i = 0; i < 2; ++i) {
    bottom_blobs_[i] = (*store)->FindBlob(bottom_blob_names_[i] + "_output");
    if (!bottom_blobs_[i]) {
      Print("%s  bottom error name = %s", layer_name_.c_str(), bottom_blob_names_[i].c_str());
      return 3;
    }
  }
  return 0;
}

int MatrixMulLayer::Init(StorePtr store) {
  // Cleared first and set again only at the end, so after a failed Init Forward returns without
  // touching the top.
  shaped_ = false;
  for (int32_t t : transpose_) {
    if (t != 0 && t != 1) {
      Reject("transpose flags 0 or 1");
      return 3;
    }
  }
  if (!bottom_blobs_[0] || !bottom_blobs_[1])
    return Reject("bottoms bound before Init");
  if (top_type_ != 1 && top_type_ != 2 && top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  // Nothing is converted: the product reads its bottoms in the top's element type.
  if (bottom_blobs_[0]->DataType() != top_type_ || bottom_blobs_[1]->DataType() != top_type_)
    return Reject("bottoms of the top's element type");
  // An operand's rows are its positions and its depth the channels, or the reverse when
  // transposed. A 4 x 5 x 8 first bottom as is has 20 rows of depth 8; a transposed 2 x 4 x 6
  // second one has 6 rows of depth 8. The top is then 4 x 5 x 6.
  int64_t rows[2], depth[2];
  for (int i = 0; i < 2; ++i) {
    const Blob& b = *bottom_blobs_[i];
    const int64_t positions = int64_t{b.Height()} * b.Width();
    rows[i] = transpose_[i] ? b.Channel() : positions;
    depth[i] = transpose_[i] ? positions : b.Channel();
  }
  if (depth[0] != depth[1])
    return Reject("the inner sizes of both matrices agree");
  const Blob& a = *bottom_blobs_[0];
  // A transposed A has one row per channel and no image plane left, so its rows are laid out along
  // the height with width 1.
  const int64_t top_h = transpose_[0] ? a.Channel() : a.Height();
  const int64_t top_w = transpose_[0] ? 1 : a.Width();
  if (!ShapeFits(a.Num(), top_h, top_w, rows[1], top_type_) ||
      !ShapeFits(1, 1, rows[0], rows[1], 4))
    return Reject("top fits in memory");
  for (int i = 0; i < 2; ++i) {
    if (!transpose_[i])
      continue;
    const Blob& b = *bottom_blobs_[i];
    // The copy holds one row per channel, each as long as the number of positions, and keeps the
    // element type and fraction length.
    if (staging_[i]->Reshape(1, 1, b.Channel(), b.Height() * b.Width(), b.DataType(), b.Fl()) != 0)
      return Reject("memory for the transposed copy");
  }
  top_blob_->SetShape(a.Num(), static_cast<int32_t>(top_h), static_cast<int32_t>(top_w),
                      static_cast<int32_t>(rows[1]), top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  rows_ = static_cast<int32_t>(rows[0]);
  cols_ = static_cast<int32_t>(rows[1]);
  depth_ = static_cast<int32_t>(depth[0]);
  // Only the float product goes through gemm_; the integer ones need no scratch.
  if (top_type_ == 4)
    gemm_->RequestScratch(store->get(), 0, rows_, cols_, depth_);
  shaped_ = true;
  return 0;
}

void MatrixMulLayer::SetScratch(uint8_t* scratch) {
  gemm_->SetScratch(scratch);
}

// For a transposed operand this is the staging copy, which holds the current data only after
// Forward has filled it.
const uint8_t* MatrixMulLayer::Operand(int i) const {
  return transpose_[i] ? staging_[i]->Data() : bottom_blobs_[i]->Data();
}

// Accumulates in 64 bits at the combined fraction length and rescales once per element, so
// rounding happens a single time.
template <typename T>
void MatrixMulLayer::ProductFixed(int32_t low, int32_t high) {
  const T* a = reinterpret_cast<const T*>(Operand(0));
  const T* b = reinterpret_cast<const T*>(Operand(1));
  T* out = reinterpret_cast<T*>(top_blob_->Data());
  // From fl(A) + fl(B) to the top's fraction length.
  const int64_t s = int64_t{top_fl_} - bottom_blobs_[0]->Fl() - bottom_blobs_[1]->Fl();
  for (int32_t i = 0; i < rows_; ++i) {
    const T* ra = a + int64_t{i} * depth_;
    for (int32_t j = 0; j < cols_; ++j) {
      const T* rb = b + int64_t{j} * depth_;
      int64_t acc = 0;
      for (int32_t k = 0; k < depth_; ++k)
        acc += int64_t{ra[k]} * rb[k];
      int64_t r = acc;
      if (s > 0) {
        // A sum beyond +-4096 is past the clamp whatever the shift; smaller sums shifted by
        // more than 12 bits are too.
        r = acc > 4096 || acc < -4096 ? acc : acc * (int64_t{1} << std::min<int64_t>(s, 16));
      } else if (s < 0) {
        // Adding half the divisor before the shift rounds to nearest, ties upward: for s = -3 a
        // sum of 20 gives 24 >> 3 = 3, and -20 gives -16 >> 3 = -2. The cap of 62 keeps both
        // shifts within the 64-bit type.
        const int64_t k = std::min<int64_t>(-s, 62);
        r = (acc + (int64_t{1} << (k - 1))) >> k;
      }
      out[int64_t{i} * cols_ + j] =
          static_cast<T>(std::max<int64_t>(low, std::min<int64_t>(high, r)));
    }
  }
}

int MatrixMulLayer::Forward() {
  if (transpose_[0] < 0 || transpose_[0] > 1 || transpose_[1] < 0 || transpose_[1] > 1)
    return 3;
  if (!shaped_ || !bottom_blobs_[0]->Data() || !bottom_blobs_[1]->Data() || !top_blob_->Data())
    return 0;
  for (int i = 0; i < 2; ++i) {
    if (!transpose_[i])
      continue;
    // Redone on every run, because the bottom's data may have changed since the last one.
    const Blob& b = *bottom_blobs_[i];
    const int64_t positions = int64_t{b.Height()} * b.Width();
    if (b.DataType() == 1)
      Transpose<int8_t>(b.Data(), staging_[i]->Data(), positions, b.Channel());
    else if (b.DataType() == 2)
      Transpose<int16_t>(b.Data(), staging_[i]->Data(), positions, b.Channel());
    else
      Transpose<float>(b.Data(), staging_[i]->Data(), positions, b.Channel());
  }
  if (top_type_ == 1) {
    ProductFixed<int8_t>(-128, 127);
  } else if (top_type_ == 2) {
    // The int16 result is held to +-2047, much narrower than the type itself.
    ProductFixed<int16_t>(-2047, 2047);
  } else {
    // A' x B'^T: B' takes the place of the weights, A' of the source.
    gemm_->ProductFloat(reinterpret_cast<const float*>(Operand(1)), nullptr,
                        reinterpret_cast<const float*>(Operand(0)), top_blob_->FloatData(), rows_,
                        cols_, depth_, false, false);
  }
  return 0;
}

}  // namespace nexel
