/*
 * Copies a fixed window of rows, columns and channels out of each image of the bottom, keeping
 * element type and values. Init establishes that the window lies inside the bottom and shapes the
 * top; Forward relies on this and tests no bounds itself. The bottom must be bound before Init.
 */
#include <cstring>

#include "orrery/nexel/layers/shape.h"

namespace nexel {

int CropLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&hoffset_);
  fields.Int(&woffset_);
  fields.Int(&coffset_);
  fields.Int(&hcropsize_);
  fields.Int(&wcropsize_);
  fields.Int(&ccropsize_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int CropLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  if (hoffset_ < 0 || woffset_ < 0 || coffset_ < 0)
    return Reject("hoffset_ >= 0 && woffset_ >= 0 && coffset_ >= 0");
  if (hcropsize_ < 1 || wcropsize_ < 1 || ccropsize_ < 1)
    return Reject("hcropsize_ > 0 && wcropsize_ > 0 && ccropsize_ > 0");
  const Blob& b = *bottom_blob_;
  // The sums are 64-bit, so a huge offset cannot wrap around and pass. Offset 2 with size 3 just
  // fits a height of 5.
  if (int64_t{hoffset_} + hcropsize_ > b.Height() || int64_t{woffset_} + wcropsize_ > b.Width() ||
      int64_t{coffset_} + ccropsize_ > b.Channel())
    return Reject("the crop window inside the bottom");
  // Forward uses the type number as the bytes per element, so only these three may pass.
  if (b.DataType() != 1 && b.DataType() != 2 && b.DataType() != 4)
    return Reject("bottom element type 1, 2 or 4");
  top_blob_->SetShape(b.Num(), hcropsize_, wcropsize_, ccropsize_, b.DataType(), b.Fl());
  InheritType(b, top_blob_.get());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

int CropLayer::Forward() {
  const Blob& b = *bottom_blob_;
  const uint8_t* in = b.Data();
  uint8_t* out = top_blob_->Data();
  if (!in || !out)
    return 0;
  const int64_t type = b.DataType();
  const int64_t h = b.Height(), w = b.Width(), c = b.Channel();
  const size_t run = static_cast<size_t>(ccropsize_ * type);
  for (int64_t n = 0; n < b.Num(); ++n)
    for (int64_t y = 0; y < hcropsize_; ++y)
      for (int64_t x = 0; x < wcropsize_; ++x) {
        // Both are element indices, turned into bytes by the factor type below. For a 5x6x4
        // bottom, offsets 1, 2, 1 and a 2x3x2 crop, the position n = 0, y = 1, x = 0 reads from
        // ((1 + 1) x 6 + 2) x 4 + 1 = 57 and writes to (1 x 3) x 2 = 6.
        const int64_t src = ((n * h + hoffset_ + y) * w + woffset_ + x) * c + coffset_;
        const int64_t dst = ((n * hcropsize_ + y) * wcropsize_ + x) * ccropsize_;
        std::memcpy(out + dst * type, in + src * type, run);
      }
  return 0;
}

void CropLayer::CheckParams() {
  // Needs no bottom: it tests only the names and numbers of the line, and the first failure is the
  // one reported.
  const char* failed = nullptr;
  if (layer_name_.empty())
    failed = "layer_name_.size() != 0";
  else if (bottom_blob_name_.empty())
    failed = "bottom_blob_name_.size() != 0";
  else if (top_blob_name_.empty())
    failed = "top_blob_name_.size() != 0";
  else if (hoffset_ < 0)
    failed = "hoffset_ >= 0";
  else if (woffset_ < 0)
    failed = "woffset_ >= 0";
  else if (coffset_ < 0)
    failed = "coffset_ >= 0";
  else if (hcropsize_ <= 0)
    failed = "hcropsize_ > 0";
  else if (wcropsize_ <= 0)
    failed = "wcropsize_ > 0";
  else if (ccropsize_ <= 0)
    failed = "ccropsize_ > 0";
  if (failed)
    Reject(failed);
}

}  // namespace nexel
