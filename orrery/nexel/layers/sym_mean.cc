/*
 * Reduces a square matching map, with positions as rows and channels as columns, to one score.
 * Init checks that the map is square and sizes the two scratch vectors; Forward fills them with
 * row and column maxima, averages each and writes the smaller mean.
 */
#include <algorithm>

#include "orrery/nexel/layers/normalization.h"

namespace nexel {
namespace {

// The smallest positive normal float: every maximum starts here, so none is below it.
constexpr float kMaxStart = 1.17549435e-38f;

// Adds in four interleaved lanes, then the leftovers one by one: for n = 6, v[4] and v[5] are
// added after the lanes are joined. Changing this order can change the float rounding.
float SumOf(const std::vector<float>& v, size_t n) {
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (size_t k = 0; k < 4; ++k)
      lanes[k] += v[i + k];
  }
  float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < n; ++i)
    sum += v[i];
  return sum;
}

}  // namespace

int SymMeanLayer::Init(StorePtr store) {
  if (CheckFloatBottomAndTop() != 0)
    return 1;
  const Blob* b = bottom_blob_;
  // The matching map pairs every position with every position.
  if (int64_t{b->Channel()} != int64_t{b->Height()} * b->Width())
    return Reject("bottom_blob_->Channel() == bottom_blob_->Height() * bottom_blob_->Width()");
  top_blob_->SetShape(b->Num(), 1, 1, 1, top_type_, top_fl_);
  (*store)->RegisterBlob(layer_name_ + "_output", top_blob_.get());
  const size_t positions = static_cast<size_t>(b->Height()) * b->Width();
  // The scratch vectors grow but never shrink, so they may be longer than the current map. Forward
  // therefore passes explicit counts instead of using their sizes.
  if (row_max_.size() < positions)
    row_max_.resize(positions);
  if (col_max_.size() < static_cast<size_t>(b->Channel()))
    col_max_.resize(static_cast<size_t>(b->Channel()));
  return 0;
}

int SymMeanLayer::Forward() {
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  const size_t positions = static_cast<size_t>(bottom_blob_->Height()) * bottom_blob_->Width();
  std::fill(col_max_.begin(), col_max_.begin() + c, kMaxStart);
  for (size_t p = 0; p < positions; ++p) {
    const float* x = in + p * c;
    float m = kMaxStart;
    // One pass serves both directions: m restarts for each row, while col_max_ keeps accumulating
    // over all rows.
    for (int32_t i = 0; i < c; ++i) {
      m = std::max(m, x[i]);
      col_max_[i] = std::max(col_max_[i], x[i]);
    }
    row_max_[p] = m;
  }
  const float a = SumOf(row_max_, positions) / static_cast<float>(positions);
  const float b = SumOf(col_max_, static_cast<size_t>(c)) / static_cast<float>(c);
  // For rows (4, 3) and (1, 1) the row maxima 4 and 1 average 2.5, the column maxima 4 and 3
  // average 3.5, and the output is 2.5.
  out[0] = std::min(b, a);
  return 0;
}

void SymMeanLayer::CheckParams() {
  if (!(top_type_ == 4 && bottom_blob_ && bottom_blob_->DataType() == 4))
    Reject("top_type_ == 4 && bottom_blob_->DataType() == 4");
  else if (bottom_blob_->Channel() != bottom_blob_->Height() * bottom_blob_->Width())
    Reject("bottom_blob_->Channel() == bottom_blob_->Height() * bottom_blob_->Width()");
}

}  // namespace nexel
