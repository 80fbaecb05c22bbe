/*
 * Reorders channels independently at each spatial position, moving them in short runs. One layer
 * interleaves the groups of a single bottom; the other interleaves two bottoms, sending their
 * first channel halves to one top and their second halves to the other. Parse must come first,
 * then binding, then Init, whose checks on the divisors, sizes and element types Forward does not
 * repeat. Forward returns 0 without copying when a blob has no data.
 */
#include <cstring>

#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Bounds the name counts read from a line before any list is sized by them.
constexpr int32_t kMaxListed = 128;

}  // namespace

int ShuffleLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&shuffle_);
  fields.Int(&group_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int ShuffleLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  // Forward divides by the group count and the run length, so both must be at least 1.
  if (group_ < 1)
    return Reject("group_ != 0");
  if (shuffle_ < 1)
    return Reject("shuffle_ != 0");
  const Blob& b = *bottom_blob_;
  if (b.DataType() != 1 && b.DataType() != 2 && b.DataType() != 4)
    return Reject("bottom element type 1, 2 or 4");
  // The top holds one batch item, and Forward walks only height times width positions. Keeping the
  // bottom's type and fl lets the runs be copied without rescaling.
  top_blob_->SetShape(1, b.Height(), b.Width(), b.Channel(), b.DataType(), b.Fl());
  InheritType(b, top_blob_.get());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

int ShuffleLayer::Forward() {
  const Blob& b = *bottom_blob_;
  const uint8_t* in = b.Data();
  uint8_t* out = top_blob_->Data();
  if (!in || !out)
    return 0;
  const int64_t type = b.DataType();
  const int64_t c = b.Channel();
  // d is the channel count of one group and blocks the number of runs in it. With c = 8, group_ =
  // 2 and shuffle_ = 2, d is 4 and blocks is 2.
  const int64_t d = c / group_;
  const int64_t blocks = d / shuffle_;
  const size_t run = static_cast<size_t>(shuffle_ * type);
  for (int64_t p = 0; p < int64_t{b.Height()} * b.Width(); ++p) {
    const uint8_t* x = in + p * c * type;
    uint8_t* y = out + p * c * type;
    // Output run i * group_ + j comes from run i of group j. In the example above, the channels
    // come out in the order 0 1 4 5 2 3 6 7.
    for (int64_t i = 0; i < blocks; ++i)
      for (int64_t j = 0; j < group_; ++j)
        std::memcpy(y + (i * group_ + j) * shuffle_ * type, x + (j * d + i * shuffle_) * type, run);
  }
  return 0;
}

// Reports only zeros, and at most one of them; Init also refuses negative values.
void ShuffleLayer::CheckParams() {
  if (group_ == 0)
    Reject("group_ != 0");
  else if (shuffle_ == 0)
    Reject("shuffle_ != 0");
}

int ShuffleNetLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  int32_t bottoms = 0;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&bottoms);
  // Checked before the assign, since a negative count would turn into a huge size_t. The exact
  // count of two is left to Init.
  if (bottoms < 0 || bottoms > kMaxListed)
    return Reject("bottom_blob_names_.size() == 2");
  bottom_blob_names_.assign(static_cast<size_t>(bottoms), std::string());
  for (std::string& name : bottom_blob_names_)
    fields.Word(&name);
  fields.Int(&block_);
  if (!ParseTopPairs(&fields, kMaxListed, &top_blob_names_, &top_blob_fl_, &top_blobs_))
    return Reject("top_blobs_.size() == 2");
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int ShuffleNetLayer::BindBottoms(StorePtr store) {
  // The search stops at the first missing bottom, so one name is printed even when several are
  // absent.
  if (const std::string* missing = FindBottoms(store, bottom_blob_names_, &bottom_blobs_)) {
    Print("%s bottom error name = %s", layer_name_.c_str(), missing->c_str());
    return 3;
  }
  return 0;
}

int ShuffleNetLayer::Init(StorePtr store) {
  if (bottom_blobs_.size() != 2)
    return Reject("bottom_blobs_.size() == 2");
  if (top_blobs_.size() != 2)
    return Reject("top_blobs_.size() == 2");
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  if (a.Channel() != b.Channel())
    return Reject("bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()");
  // Both bottoms are read position by position in the element type of the first.
  if (a.Height() != b.Height() || a.Width() != b.Width() || a.DataType() != b.DataType())
    return Reject("bottoms of the same size and element type");
  // The type code also serves as the bytes per element in every offset Forward computes.
  if (a.DataType() != 1 && a.DataType() != 2 && a.DataType() != 4)
    return Reject("bottom element type 1, 2 or 4");
  // Whole blocks in each half, so no copy runs past a position's channels.
  if (block_ < 1 || a.Channel() % (2 * int64_t{block_}) != 0)
    return Reject("channels a multiple of twice the block size");
  // Each top takes its fl from the parsed line, not from a bottom, so Forward may have to rescale
  // what it copies.
  for (size_t i = 0; i < 2; ++i) {
    const Blob& bottom = *bottom_blobs_[i];
    top_blobs_[i]->SetShape(1, bottom.Height(), bottom.Width(), bottom.Channel(), bottom.DataType(),
                            top_blob_fl_[i]);
    (*store)->RegisterBlob(top_blob_names_[i] + "_output", top_blobs_[i].get());
  }
  // MultiTopBytes caps its sum at this limit, so the comparison has to include equality.
  if (MultiTopBytes(top_blobs_) >= kMaxBlobBytes)
    return Reject("tops fit in memory");
  return 0;
}

int ShuffleNetLayer::Forward() {
  const Blob& a = *bottom_blobs_[0];
  const Blob& b = *bottom_blobs_[1];
  uint8_t* top0 = top_blobs_[0]->Data();
  uint8_t* top1 = top_blobs_[1]->Data();
  if (!a.Data() || !b.Data() || !top0 || !top1)
    return 0;
  const int32_t type = a.DataType();
  const int64_t c = a.Channel();
  // Half of each bottom's channels goes to each top, so a top again has c channels: m from the
  // first bottom and m from the second.
  const int64_t m = c / 2;
  const int64_t g = block_;
  const int32_t fl0 = top_blobs_[0]->Fl(), fl1 = top_blobs_[1]->Fl();
  for (int64_t pos = 0; pos < int64_t{a.Height()} * a.Width(); ++pos) {
    const uint8_t* pa = a.Data() + pos * c * type;
    const uint8_t* pb = b.Data() + pos * c * type;
    uint8_t* y0 = top0 + pos * c * type;
    uint8_t* y1 = top1 + pos * c * type;
    // A step of g takes one block from each half of each bottom, and 2 * p leaves room for the
    // partner's block. With c = 8 and g = 2, the first top gets a0 a1 b0 b1 a2 a3 b2 b3, and the
    // second gets a4 a5 b4 b5 a6 a7 b6 b7. Both bottoms are brought to the fl of the top they are
    // written to, as their own may differ.
    for (int64_t p = 0; p < m; p += g) {
      CopyElements(pa + p * type, y0 + 2 * p * type, g, type, a.Fl(), fl0);
      CopyElements(pb + p * type, y0 + (2 * p + g) * type, g, type, b.Fl(), fl0);
      CopyElements(pa + (m + p) * type, y1 + 2 * p * type, g, type, a.Fl(), fl1);
      CopyElements(pb + (m + p) * type, y1 + (2 * p + g) * type, g, type, b.Fl(), fl1);
    }
  }
  return 0;
}

void ShuffleNetLayer::CheckParams() {
  // The order matters: the channel comparison dereferences both bottoms, so it is reached only
  // once two are known to be bound. Before BindBottoms has run, the bound list is empty and its
  // size is what gets reported.
  if (top_blobs_.size() != 2)
    Reject("top_blobs_.size() == 2");
  else if (bottom_blob_names_.size() != 2)
    Reject("bottom_blob_names_.size() == 2");
  else if (top_blob_fl_.size() != 2)
    Reject("top_blob_fl_.size() == 2");
  else if (bottom_blobs_.size() != 2)
    Reject("bottom_blobs_.size() == 2");
  else if (bottom_blobs_[0]->Channel() != bottom_blobs_[1]->Channel())
    Reject("bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()");
}

}  // namespace nexel
