/*
 * Resolves blobs and parameters by name, reads weight arrays out of a byte stream and owns two
 * aligned buffers that grow on demand. DecodeWeights takes its bounds from WeightBytes, so the two
 * must agree on every array layout. Both buffers are replaced only after the new allocation
 * succeeds, so a failure leaves the old one in place.
 */
#include "orrery/nexel/mem_store.h"

#include <cmath>
#include <cstring>

namespace nexel {

Blob* MemStore::FindBlob(const std::string& name) const {
  auto it = blobs_.find(name);
  return it == blobs_.end() ? nullptr : it->second;
}

Blob* MemStore::FindParam(const std::string& name) const {
  auto it = params_.find(name);
  return it == params_.end() ? nullptr : it->second;
}

int64_t MemStore::WeightBytes(const WeightCursor& src, int64_t count, int32_t elem_size) const {
  if (count < 0 || count > kMaxBlobBytes)
    return -1;
  if (weight_mode_ == 'A') {
    if (src.remaining < 4)
      return -1;
    int32_t stored = src.pos[0];
    if (stored != 1 && stored != 2 && stored != 4)
      return -1;
    return 4 + count * stored;
  }
  // Five values give 15 / 2 = 7 bytes: two pairs in six bytes and one byte for the last value.
  if (weight_mode_ == 'B' && elem_size == 2)
    return count * 3 / 2;
  return count * elem_size;
}

DecodedWeights MemStore::DecodeWeights(Blob* dst,
                                       const WeightCursor& src,
                                       int64_t count,
                                       int32_t elem_size) const {
  int64_t bytes = WeightBytes(src, count, elem_size);
  if (bytes < 0 || static_cast<uint64_t>(bytes) > src.remaining)
    return {};
  if (weight_mode_ == 'A') {
    int32_t stored = src.pos[0];
    auto fl = static_cast<int8_t>(src.pos[1]);
    // Raw floats are handed out in place, so the result points into the stream and dst stays
    // untouched.
    if (stored == 4)
      return {src.pos + 4, 4};
    if (count == 0 || dst->Reshape(1, 1, 1, static_cast<int32_t>(count), 4, 0) != 0)
      return {};
    // With fl = 3 the scale is 0.125, so a stored 20 becomes 2.5; a negative fl scales up.
    const float scale = static_cast<float>(std::pow(2.0, -fl));
    float* out = dst->FloatData();
    const uint8_t* values = src.pos + 4;
    if (stored == 1) {
      for (int64_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<int8_t>(values[i])) * scale;
    } else {
      for (int64_t i = 0; i < count; ++i) {
        int16_t v;
        // Copied bytewise because the stream position need not be aligned for 16-bit reads.
        std::memcpy(&v, values + 2 * i, 2);
        out[i] = static_cast<float>(v) * scale;
      }
    }
    return {dst->Data(), 4};
  }
  if (weight_mode_ == 'B' && elem_size == 2) {
    if (count == 0 || dst->Reshape(1, 1, 1, static_cast<int32_t>(count), 2, 0) != 0)
      return {};
    auto* out = reinterpret_cast<int16_t*>(dst->Data());
    const uint8_t* in = src.pos;
    int64_t i = 0;
    // The bytes 0x80 0x07 0xFF hold 0x800 and 0x7FF, which become 1 and 0 after the offset.
    for (; i + 1 < count; i += 2, in += 3) {
      out[i] = static_cast<int16_t>(((in[0] << 4) | (in[1] >> 4)) - 2047);
      out[i + 1] = static_cast<int16_t>((((in[1] & 15) << 8) | in[2]) - 2047);
    }
    // An odd count leaves one byte for the last value: the stream drops its low nibble,
    // which is decoded as zero.
    if (i < count)
      out[i] = static_cast<int16_t>((in[0] << 4) - 2047);
    return {dst->Data(), 2};
  }
  return {src.pos, elem_size};
}

bool MemStore::EnsureScratch() {
  if (scratch_request_ <= scratch_capacity_)
    return true;
  AlignedBuffer fresh(
      static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(scratch_request_) + kBlobSlack)));
  if (!fresh)
    return false;
  std::memset(fresh.get(), 0, static_cast<size_t>(scratch_request_) + kBlobSlack);
  // The old buffer is freed here, so pointers taken from scratch() earlier must be fetched again.
  scratch_ = std::move(fresh);
  scratch_capacity_ = scratch_request_;
  return true;
}

bool MemStore::PrepareArena(int64_t bytes) {
  // Up to 15 bytes may be skipped to reach alignment, and the requested bytes must still fit after
  // them.
  int64_t needed = bytes + 15;
  if (arena_ && arena_capacity_ >= needed) {
    std::memset(arena_.get(), 0, static_cast<size_t>(needed));
    return true;
  }
  // The buffer is aligned already; the offset is kept for buffers that are not.
  AlignedBuffer fresh(
      static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(needed) + kBlobSlack)));
  if (!fresh)
    return false;
  arena_request_ = needed;
  arena_capacity_ = needed;
  // An address 4 past a multiple of 16 gives 12; the outer remainder turns 16 into 0 for an
  // aligned one.
  arena_offset_ = (16 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(fresh.get()) % 16)) % 16;
  std::memset(fresh.get(), 0, static_cast<size_t>(needed) + kBlobSlack);
  arena_ = std::move(fresh);
  return true;
}

}  // namespace nexel
