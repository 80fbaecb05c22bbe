/*
 * Backs the engine's tensors with cache-line aligned memory and keeps shape, size and ownership in
 * step. A blob's data is either its own buffer or a borrowed pointer, and only the former is freed
 * here. Reshape records the shape first, because the byte size derived there decides whether the
 * current buffer still suffices. The conversion buffer is separate and survives changes of data.
 */
#include "orrery/nexel/blob.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace nexel {

void* AlignedMalloc(size_t size) {
  // Room for the alignment step and the stored raw pointer below the returned address.
  // Cache-line alignment: a vector that starts a line never straddles two.
  constexpr size_t kLine = 64;
  constexpr size_t kExtra = kLine + sizeof(void*);
  if (size > std::numeric_limits<size_t>::max() - kExtra)
    return nullptr;
  auto* raw = static_cast<uint8_t*>(std::malloc(size + kExtra));
  if (!raw)
    return nullptr;
  // Skipping pointer-size bytes before rounding up guarantees room for the raw address. With
  // 8-byte pointers and raw at 16 past a line, start is 24 and the result 64, with raw stored at
  // 56.
  uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  uintptr_t aligned = (start + kLine - 1) & ~uintptr_t{kLine - 1};
  auto* p = reinterpret_cast<uint8_t*>(aligned);
  std::memcpy(p - sizeof(void*), &raw, sizeof(void*));
  return p;
}

void AlignedFree(void* p) {
  if (!p)
    return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

bool ShapeFits(int64_t num, int64_t height, int64_t width, int64_t channel, int64_t type) {
  if (num < 1 || height < 1 || width < 1 || channel < 1 || type < 1)
    return false;
  int64_t bytes = type;
  for (int64_t d : {num, height, width, channel}) {
    // Dividing the limit avoids overflow in the product: 1x1024x1024x128 floats reach exactly 512
    // MiB and pass, 129 channels fail.
    if (d > kMaxBlobBytes || bytes > kMaxBlobBytes / d)
      return false;
    bytes *= d;
  }
  return bytes <= kMaxBlobBytes;
}

Blob::~Blob() {
  ReleaseOwned();
  AlignedFree(conversion_);
}

void Blob::ReleaseOwned() {
  if (owns_data_)
    AlignedFree(data_);
  owns_data_ = false;
  data_ = nullptr;
  capacity_ = 0;
}

void Blob::SetShape(int32_t num,
                    int32_t height,
                    int32_t width,
                    int32_t channel,
                    int32_t type,
                    int32_t fl) {
  num_ = num;
  height_ = height;
  width_ = width;
  channel_ = channel;
  type_ = type;
  fl_ = fl;
  // Callers validate shapes with ShapeFits; the arithmetic is done wide so that a shape
  // that slipped through can never wrap into a small positive size.
  int64_t count = int64_t{num} * height * width * channel;
  int64_t bytes = count * type;
  if (count < 0 || bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) {
    count = 0;
    bytes = 0;
  }
  count_ = static_cast<int32_t>(count);
  byte_size_ = static_cast<int32_t>(bytes);
}

int Blob::Reshape(int32_t num,
                  int32_t height,
                  int32_t width,
                  int32_t channel,
                  int32_t type,
                  int32_t fl) {
  SetShape(num, height, width, channel, type, fl);
  // Borrowed data has capacity 0, so any non-empty shape moves the blob to its own buffer. Old
  // contents are not carried over.
  if (byte_size_ > capacity_ || !data_) {
    ReleaseOwned();
    data_ = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(byte_size_) + kBlobSlack));
    if (!data_)
      return 1;
    owns_data_ = true;
    capacity_ = byte_size_;
  }
  // Capacity excludes the slack, which is allocated on top, so this stays in bounds when a buffer
  // is reused.
  std::memset(data_, 0, static_cast<size_t>(byte_size_) + kBlobSlack);
  return 0;
}

void Blob::SetExternalData(uint8_t* data) {
  ReleaseOwned();
  data_ = data;
}

uint8_t* Blob::ConversionBuffer() {
  int64_t needed = int64_t{count_} * requested_type_;
  if (conversion_ && conversion_capacity_ >= needed)
    return conversion_;
  AlignedFree(conversion_);
  conversion_capacity_ = 0;
  // At least one byte is requested, so null means failure even for an empty blob. Contents start
  // uninitialised.
  conversion_ = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(needed > 0 ? needed : 1)));
  if (conversion_)
    conversion_capacity_ = static_cast<int32_t>(needed);
  return conversion_;
}

}  // namespace nexel
