/*
 * Joins bottoms of equal height and width along the channel axis into one float top. Parse reads
 * the names, BindBottoms resolves them, Init checks the shapes and records the channel counts, and
 * Forward interleaves the channels position by position. With a declared top type of 1 or 2 the
 * top still holds floats, but each value is rescaled from its bottom's fraction length to the
 * top's.
 */
#include <cmath>
#include <cstring>

#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// More bottoms than a 256-character line can name.
constexpr int32_t kMaxListed = 128;

}  // namespace

ConcatLayer::ConcatLayer() : top_blob_(std::make_unique<Blob>()) {}

int ConcatLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  int32_t count = 0;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&count);
  // The count sizes the name list below, so it is bounded before the allocation.
  if (count < 1 || count > kMaxListed)
    return Reject("bottom_blob_names_.size() != 0");
  bottom_blob_names_.assign(static_cast<size_t>(count), std::string());
  for (std::string& name : bottom_blob_names_)
    fields.Word(&name);
  fields.Word(&top_blob_name_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  // Storage is float whatever the line says. The declared type is kept to choose the path in
  // Forward, and goes on the top as its requested type.
  declared_top_type_ = top_type_;
  top_type_ = 4;
  top_blob_->SetRequestedType(declared_top_type_);
  return 0;
}

int ConcatLayer::BindBottoms(StorePtr store) {
  if (const std::string* missing = FindBottoms(store, bottom_blob_names_, &bottom_blobs_)) {
    Print("%s concat bottom error name = %s", layer_name_.c_str(), missing->c_str());
    return 3;
  }
  return 0;
}

int ConcatLayer::Init(StorePtr store) {
  if (bottom_blobs_.empty())
    return Reject("bottoms bound before Init");
  if (declared_top_type_ != 1 && declared_top_type_ != 2 && declared_top_type_ != 4)
    return Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  const Blob* first = bottom_blobs_[0];
  // Summed in 64 bits, so that ShapeFits sees the true total before it is narrowed for SetShape.
  int64_t channels = 0;
  for (const Blob* b : bottom_blobs_) {
    if (b->DataType() != 4)
      return Reject("float bottoms");
    // Every bottom is read at every position of the first.
    if (b->Height() != first->Height() || b->Width() != first->Width())
      return Reject("bottoms of the same height and width");
    channels += b->Channel();
  }
  if (!ShapeFits(first->Num(), first->Height(), first->Width(), channels, 4))
    return Reject("top fits in memory");
  top_blob_->SetShape(first->Num(), first->Height(), first->Width(), static_cast<int32_t>(channels),
                      top_type_, top_fl_);
  // Only sized here: Forward fills in the data pointers afresh on each float run, while the
  // channel counts stay as Init found them.
  sources_.assign(bottom_blobs_.size(), nullptr);
  counts_.clear();
  for (const Blob* b : bottom_blobs_)
    counts_.push_back(b->Channel());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

int ConcatLayer::Forward() {
  float* out = top_blob_->FloatData();
  if (!out)
    return 0;
  for (const Blob* b : bottom_blobs_) {
    if (!b->FloatData())
      return 0;
  }
  const int32_t c_out = top_blob_->Channel();
  const int64_t positions = int64_t{bottom_blobs_[0]->Height()} * bottom_blobs_[0]->Width();
  if (declared_top_type_ == 4) {
    for (size_t i = 0; i < bottom_blobs_.size(); ++i)
      sources_[i] = bottom_blobs_[i]->FloatData();
    ConcatChannelsFloat(sources_.data(), counts_.data(), static_cast<int32_t>(counts_.size()), out,
                        positions, wide_vectors_);
    return 0;
  }
  // A fixed-point top: blocks of positions, each filled from every bottom in turn while it
  // stays in the first level cache, so that every cache line of the top is written in one
  // visit.
  constexpr int64_t kBlock = 64;
  // The last block may be short: 150 positions run as 64, 64 and 22.
  for (int64_t first = 0; first < positions; first += kBlock) {
    const int64_t rows = positions - first < kBlock ? positions - first : kBlock;
    float* block = out + first * c_out;
    int32_t offset = 0;
    for (const Blob* b : bottom_blobs_) {
      const int32_t c = b->Channel();
      const float* in = b->FloatData() + first * c;
      // To the top's fraction length: 2^p x (v + 2^(p+1)) when narrowing, 2^p x v otherwise.
      const int32_t shift = top_fl_ - b->Fl();
      // From fraction length 6 to 4 the shift is -2, the scale 0.25 and the addend 0.5, so 10
      // becomes 2.625. From 4 to 6 the scale is 4 with no addend, and 10 becomes 40.
      const float scale = std::ldexp(1.0f, shift);
      const float add = shift < 0 ? std::ldexp(1.0f, shift + 1) : 0.0f;
      for (int64_t p = 0; p < rows; ++p) {
        const float* x = in + p * c;
        // The offset counts the channels of the bottoms already placed. With bottoms of 3 and 5
        // channels, c_out is 8 and the second bottom fills channels 3 to 7 of each position.
        float* y = block + p * c_out + offset;
        for (int32_t i = 0; i < c; ++i)
          y[i] = scale * (x[i] + add);
      }
      offset += c;
    }
  }
  return 0;
}

void ConcatLayer::CheckParams() {
  // The chain stops at the first failed condition, so at most one message appears.
  if (!(declared_top_type_ == 1 || declared_top_type_ == 2 || declared_top_type_ == 4))
    Reject("top_type_ == 1 || top_type_ == 2 || top_type_ == 4");
  else if (layer_name_.empty())
    Reject("layer_name_.size() != 0");
  else if (top_blob_name_.empty())
    Reject("top_blob_name_.size() != 0");
  else if (bottom_blob_names_.empty())
    Reject("bottom_blob_names_.size() != 0");
}

}  // namespace nexel
