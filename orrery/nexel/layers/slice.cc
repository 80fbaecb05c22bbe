/*
 * Cuts one bottom blob into several tops along the channel, height or width axis. Parse reads the
 * axis, optional cut points and the tops; BindBottoms finds the input; Init turns the points into
 * one start per top, checks them, then shapes and registers the tops; Forward copies each top's
 * range. The starts in slice_point_ link Init to Forward, and an empty list means equal channel
 * shares, so both methods must treat it alike.
 */
#include <cstring>

#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Bounds both the cut points and the tops a line may list, so a bad count is rejected before it
// sizes a vector.
constexpr int32_t kMaxListed = 128;

int32_t Extent(const Blob& b, int32_t axis) {
  return axis == 1 ? b.Channel() : axis == 2 ? b.Height() : b.Width();
}

}  // namespace

int SliceLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  int32_t points = 0;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Int(&slice_axis_);
  fields.Int(&points);
  if (points < 0 || points > kMaxListed)
    return Reject("slice_point_.size() == top_blobs_.size() || slice_point_.size() == 0");
  slice_point_.clear();
  if (points != 0) {
    // The line gives only the inner cuts, so slot 0 stays 0 as the first top's start: points 4 and
    // 7 become 0, 4, 7 for three tops.
    slice_point_.assign(static_cast<size_t>(points) + 1, 0);
    for (int32_t i = 1; i <= points; ++i)
      fields.Int(&slice_point_[i]);
  }
  if (!ParseTopPairs(&fields, kMaxListed, &top_blob_names_, &top_blob_fl_, &top_blobs_) ||
      top_blobs_.empty())
    return Reject("top_blobs_.size() > 1");
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int SliceLayer::BindBottoms(StorePtr store) {
  bottom_blob_ = (*store)->FindBlob(bottom_blob_name_ + "_output");
  if (!bottom_blob_) {
    Print("Can not find layer name = %s !!!", bottom_blob_name_.c_str());
    return 3;
  }
  return 0;
}

int SliceLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  if (slice_axis_ < 1 || slice_axis_ > 3) {
    Print("%s parameters error in %s", layer_name_.c_str(),
          "slice_axis_ == 1 || slice_axis_ == 2 || slice_axis_ == 3");
    return 2;
  }
  const Blob& b = *bottom_blob_;
  const int32_t type = b.DataType();
  if (type != 1 && type != 2 && type != 4)
    return Reject("bottom element type 1, 2 or 4");
  const int32_t s = Extent(b, slice_axis_);
  const size_t t = top_blobs_.size();
  // points_filled_ marks starts computed here rather than parsed, so a repeated Init recomputes
  // them from the current bottom. With s = 10 and three tops the step is 3, the starts are 0, 3, 6
  // and the sizes 3, 3, 4.
  if (points_filled_ || (slice_point_.empty() && slice_axis_ != 1)) {
    // 0, s, 2s, ... with s = S / T; the last top takes the rest.
    slice_point_.assign(t, 0);
    for (size_t j = 0; j < t; ++j)
      slice_point_[j] = static_cast<int32_t>(j) * (s / static_cast<int32_t>(t));
    points_filled_ = true;
  }
  std::vector<int32_t> sizes(t);
  // Only the channel axis gets here without points. Each top receives s / T channels, and Forward
  // derives the same share again from the bottom.
  if (slice_point_.empty()) {
    if (s / static_cast<int32_t>(t) < 1)
      return Reject("as many channels as tops");
    for (int32_t& size : sizes)
      size = s / static_cast<int32_t>(t);
  } else {
    if (slice_point_.size() != t)
      return Reject("slice_point_.size() == top_blobs_.size()");
    for (size_t j = 0; j < t; ++j) {
      // A top ends where the next one starts, and the last ends at s. Starts 0, 4, 7 with s = 10
      // give sizes 4, 3, 3; an empty or backward range fails the check below.
      const int64_t end = j + 1 < t ? slice_point_[j + 1] : s;
      if (slice_point_[j] < 0 || end <= slice_point_[j] || end > s)
        return Reject("slice points increasing within the bottom");
      sizes[j] = static_cast<int32_t>(end - slice_point_[j]);
    }
  }
  int64_t total = 0;
  for (size_t j = 0; j < t; ++j) {
    const int32_t h = slice_axis_ == 2 ? sizes[j] : b.Height();
    const int32_t w = slice_axis_ == 3 ? sizes[j] : b.Width();
    const int32_t c = slice_axis_ == 1 ? sizes[j] : b.Channel();
    Blob* top = top_blobs_[j].get();
    top->SetShape(1, h, w, c, type, top_blob_fl_[j]);
    InheritType(b, top);
    // Each top counts rounded up to a multiple of 16 bytes, so 20 bytes count as 32. The sum is
    // 64-bit, so many large tops cannot wrap it.
    total += (int64_t{top->ByteSize()} + 15) / 16 * 16;
    (*store)->RegisterBlob(top_blob_names_[j] + "_output", top);
  }
  if (total > kMaxBlobBytes)
    return Reject("tops fit in memory");
  return 0;
}

int SliceLayer::Forward() {
  const Blob& b = *bottom_blob_;
  const uint8_t* in = b.Data();
  if (!in)
    return 0;
  const int32_t type = b.DataType();
  const int64_t h = b.Height(), w = b.Width(), c = b.Channel();
  const int32_t fixed =
      slice_point_.empty() ? b.Channel() / static_cast<int32_t>(top_blobs_.size()) : 0;
  for (size_t j = 0; j < top_blobs_.size(); ++j) {
    Blob* top = top_blobs_[j].get();
    uint8_t* out = top->Data();
    if (!out)
      return 0;
    // The start is counted in elements along the sliced axis; the copies below scale it by the
    // inner extents and the element size.
    const int64_t start =
        slice_point_.empty() ? int64_t{fixed} * static_cast<int64_t>(j) : slice_point_[j];
    const int32_t fl_in = b.Fl(), fl_out = top->Fl();
    if (slice_axis_ == 1) {
      const int64_t e = top->Channel();
      // Channels vary fastest in memory, so a channel range is scattered: e values are taken from
      // each position, with c between reads and e between writes.
      for (int64_t p = 0; p < h * w; ++p)
        CopyElements(in + (p * c + start) * type, out + p * e * type, e, type, fl_in, fl_out);
    } else if (slice_axis_ == 2) {
      // Whole rows lie together, so a height range is a single copy.
      CopyElements(in + start * w * c * type, out, top->Height() * w * c, type, fl_in, fl_out);
    } else {
      const int64_t e = top->Width();
      for (int64_t y = 0; y < h; ++y)
        CopyElements(in + (y * w + start) * c * type, out + y * e * c * type, e * c, type, fl_in,
                     fl_out);
    }
  }
  return 0;
}

void SliceLayer::CheckParams() {
  if (!((!slice_point_.empty() && slice_point_.size() == top_blobs_.size()) ||
        slice_point_.empty()))
    Reject(
        "((slice_point_.size() != 0) && (slice_point_.size() == top_blobs_.size())) || "
        "slice_point_.size() == 0");
  else if (!(slice_axis_ == 1 || slice_axis_ == 2 || slice_axis_ == 3))
    Reject("slice_axis_ == 1 || slice_axis_ == 2 || slice_axis_ == 3");
  else if (top_blobs_.size() <= 1)
    Reject("top_blobs_.size() > 1");
  else if (top_blobs_.size() != top_blob_fl_.size())
    Reject("top_blobs_.size() == top_blob_fl_.size()");
}

}  // namespace nexel
