/*
 * Gives a bottom blob a new shape while its elements keep their order, so running either layer is
 * one block copy. Parse reads the names and, for a reshape, four target sizes. Init needs the
 * bottom already bound; it works out the top's shape and registers the top in the store. Forward
 * sizes its copy from the bottom alone, so it relies on Init having given the top as many
 * elements.
 */
#include <cstring>

#include "orrery/nexel/layers/shape.h"

namespace nexel {

int FlattenLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  return 0;
}

int FlattenLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  const Blob& b = *bottom_blob_;
  // The batch size stays and the other axes fold into the channels: 2x3x4x5 becomes 2x1x1x60. Type
  // and fl carry over, so Forward can copy raw bytes.
  top_blob_->SetShape(b.Num(), 1, 1, b.Height() * b.Width() * b.Channel(), b.DataType(), b.Fl());
  InheritType(b, top_blob_.get());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

int FlattenLayer::Forward() {
  const Blob& b = *bottom_blob_;
  if (b.Data() && top_blob_->Data())
    std::memcpy(top_blob_->Data(), b.Data(), static_cast<size_t>(b.ByteSize()));
  return 0;
}

int ReshapeLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  for (int32_t& t : target_)
    fields.Int(&t);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int ReshapeLayer::Init(StorePtr store) {
  if (!bottom_blob_)
    return Reject("bottom bound before Init");
  const Blob& b = *bottom_blob_;
  const int64_t bottom_sizes[4] = {b.Num(), b.Height(), b.Width(), b.Channel()};
  const int64_t count = int64_t{b.Num()} * b.Height() * b.Width() * b.Channel();
  int64_t sizes[4];
  int negatives = 0;
  int inferred = -1;
  for (int i = 0; i < 4; ++i) {
    // A target of 0 takes the bottom's size on the same axis. A negative one stays here as a
    // placeholder until it is inferred below.
    sizes[i] = target_[i] == 0 ? bottom_sizes[i] : target_[i];
    if (target_[i] < 0) {
      ++negatives;
      inferred = i;
    }
  }
  if (negatives > 1)
    return Reject("neg_count <= 1");
  // Every size must lie in 1..count for the product to equal count; checking that first
  // keeps the products below 2^62.
  auto in_range = [count](int64_t v) { return v >= 1 && v <= count; };
  // P over num, height and width (the inferred axis left out), then the channel.
  int64_t known = 1;
  for (int i = 0; i < 3; ++i) {
    if (i == inferred)
      continue;
    if (!in_range(sizes[i]) || (known *= sizes[i]) > count)
      return Reject("a reshape target with the bottom's element count");
  }
  if (inferred == 3) {
    sizes[3] = count / known;
  } else {
    if (!in_range(sizes[3]) || known * sizes[3] > count)
      return Reject("a reshape target with the bottom's element count");
    // Bottom 1x4x6x8 has 192 elements, so targets 0, -1, 4, 6 give known = 4 and height 192 / 24 =
    // 8.
    if (inferred >= 0)
      sizes[inferred] = count / (known * sizes[3]);
  }
  // The whole bottom is copied into the top, so the two must hold as many elements.
  int64_t product = 1;
  for (int64_t v : sizes) {
    if (!in_range(v) || (product *= v) > count)
      return Reject("a reshape target with the bottom's element count");
  }
  // Catches an inferred size that left a remainder: targets 0, -1, 5, 8 on 192 elements infer 192
  // / 40 = 4, and the product is only 160.
  if (product != count)
    return Reject("a reshape target with the bottom's element count");
  top_blob_->SetShape(static_cast<int32_t>(sizes[0]), static_cast<int32_t>(sizes[1]),
                      static_cast<int32_t>(sizes[2]), static_cast<int32_t>(sizes[3]), b.DataType(),
                      b.Fl());
  InheritType(b, top_blob_.get());
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

int ReshapeLayer::Forward() {
  const Blob& b = *bottom_blob_;
  // The type code doubles as the element size in bytes, which the copy length below uses.
  if (b.DataType() != 1 && b.DataType() != 2 && b.DataType() != 4)
    return 2;
  if (b.Data() && top_blob_->Data())
    std::memcpy(top_blob_->Data(), b.Data(), static_cast<size_t>(b.Count()) * b.DataType());
  return 0;
}

// Tests what the parsed targets show without a bottom; the size checks wait for Init.
void ReshapeLayer::CheckParams() {
  int negatives = 0;
  for (int32_t t : target_)
    negatives += t < 0 ? 1 : 0;
  if (negatives > 1)
    Reject("neg_count <= 1");
}

}  // namespace nexel
