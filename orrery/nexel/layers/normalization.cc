/*
 * Provides the steps shared by the float normalisation layers and the layer that scales each
 * position's channel vector to unit length. The shared part parses the line, checks that bottom
 * and top are float, and shapes and registers the top. Forward then handles one position at a
 * time, first summing the squares and then dividing by their root.
 */
#include "orrery/nexel/layers/normalization.h"

#include <cmath>

#include "orrery/nexel/log.h"

namespace nexel {

NormLayerBase::NormLayerBase() = default;

NormLayerBase::~NormLayerBase() = default;

int NormLayerBase::CheckFloatBottomAndTop() const {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  // The layers write floats; another top type would size the top too small.
  if (top_type_ != 4)
    return Reject("top_type_ == 4");
  if (bottom_blob_->DataType() != 4)
    return Reject("bottom_blob_->DataType() == 4");
  return 0;
}

int NormLayerBase::ParseNamesAndTop(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

void NormLayerBase::ReportMissingBottom() const {
  Print("%s bottom error name = %s", layer_name_.c_str(), bottom_blob_name_.c_str());
}

void NormLayerBase::ShapeTopLikeBottom(StorePtr store, const std::string& name) {
  const Blob* b = bottom_blob_;
  top_blob_->SetShape(b->Num(), b->Height(), b->Width(), b->Channel(), top_type_, top_fl_);
  (*store)->RegisterBlob(name + "_output", top_blob_.get());
}

int NormalizationLayer::Init(StorePtr store) {
  if (CheckFloatBottomAndTop() != 0)
    return 1;
  // The check above must come first, as this call dereferences bottom_blob_ without testing it.
  ShapeTopLikeBottom(store, top_blob_name_);
  return 0;
}

int NormalizationLayer::Forward() {
  const float* in = bottom_blob_->FloatData();
  float* out = top_blob_->FloatData();
  if (!in || !out)
    return 0;
  const int32_t c = bottom_blob_->Channel();
  const int64_t positions = int64_t{bottom_blob_->Height()} * bottom_blob_->Width();
  for (int64_t p = 0; p < positions; ++p) {
    const float* x = in + p * c;
    float* y = out + p * c;
    // Four partial sums, then the scalar tail.
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t i = 0;
    // With 6 channels the lanes take 0 to 3 and the tail loop below adds 4 and 5.
    for (; i + 4 <= c; i += 4) {
      for (int32_t k = 0; k < 4; ++k)
        lanes[k] += x[i + k] * x[i + k];
    }
    // The grouping fixes the order of the float additions; another order could change the last
    // bits of the result.
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < c; ++i)
      sum += x[i] * x[i];
    // No epsilon: an all-zero vector yields 0 / 0, stored as is.
    const float s = std::sqrt(sum);
    // A vector (3, 4) has the sum 25 and s = 5, and is stored as (0.6, 0.8).
    for (i = 0; i < c; ++i)
      y[i] = x[i] / s;
  }
  return 0;
}

void NormalizationLayer::CheckParams() {
  // The bottom is tested for null before its type is read, so an unbound layer gets the message
  // too.
  if (!(top_type_ == 4 && bottom_blob_ && bottom_blob_->DataType() == 4))
    Reject("top_type_ == 4 && bottom_blob_->DataType() == 4");
}

}  // namespace nexel
