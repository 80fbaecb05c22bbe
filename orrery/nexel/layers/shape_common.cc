/*
 * Holds the element copying and the blob bookkeeping that the shape layers share. A copy is a
 * plain block move while the fraction lengths agree and a per-element rescale when they differ.
 * Layers with several tops create them from the parsed line, ask for their total size, then hand
 * out one window in pieces; the sizing and the handing out must round in the same way, or tops
 * would overlap or overrun the window.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// The index counts elements, not bytes. A type other than 1 is read as 16 bits, through memcpy
// because the byte pointer need not be aligned.
int32_t Load(const uint8_t* p, int64_t i, int32_t type) {
  if (type == 1)
    return static_cast<int8_t>(p[i]);
  int16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

void Store(uint8_t* p, int64_t i, int32_t type, int64_t v) {
  if (type == 1) {
    p[i] = static_cast<uint8_t>(static_cast<int8_t>(v));
  } else {
    const int16_t q = static_cast<int16_t>(v);
    std::memcpy(p + 2 * i, &q, 2);
  }
}

}  // namespace

void Requantize(const uint8_t* src,
                uint8_t* dst,
                int64_t count,
                int32_t type,
                int32_t fl_in,
                int32_t fl_out) {
  const int64_t d = int64_t{fl_out} - fl_in;
  if (type == 4) {
    // The clamp makes the difference fit ldexp's int exponent; 2^300 is already outside float's
    // range.
    const int e = static_cast<int>(std::max<int64_t>(-300, std::min<int64_t>(300, d)));
    const float scale = std::ldexp(1.0f, e);
    const float* in = reinterpret_cast<const float*>(src);
    float* out = reinterpret_cast<float*>(dst);
    for (int64_t i = 0; i < count; ++i)
      out[i] = in[i] * scale;
    return;
  }
  const int64_t high = type == 1 ? 127 : 2047;
  const int64_t low = type == 1 ? -128 : -2047;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t v = Load(src, i, type);
    int64_t r;
    if (d < 0) {
      // (v + 2^(-d-1)) >> -d; beyond 40 bits every 16-bit value has shifted out.
      const int64_t k = std::min<int64_t>(-d, 40);
      // Adding half a step first rounds to nearest, with ties going up: for d = -2, 6 becomes (6 +
      // 2) >> 2 = 2 and -6 becomes -4 >> 2 = -1.
      r = (v + (int64_t{1} << (k - 1))) >> k;
    } else {
      // Shifts up to 40 fit in 64 bits and are clamped afterwards: int8 40 with d = 2 gives 160,
      // stored as 127. Larger shifts go straight to the limit of v's sign, and zero stays zero.
      r = d > 40 ? (v > 0 ? high : v < 0 ? low : 0) : v * (int64_t{1} << d);
      r = std::max(low, std::min(high, r));
    }
    Store(dst, i, type, r);
  }
}

void CopyElements(const uint8_t* src,
                  uint8_t* dst,
                  int64_t count,
                  int32_t type,
                  int32_t fl_in,
                  int32_t fl_out) {
  // The memcpy path requires that source and destination do not overlap.
  if (fl_in == fl_out)
    std::memcpy(dst, src, static_cast<size_t>(count) * type);
  else
    Requantize(src, dst, count, type, fl_in, fl_out);
}

void InheritType(const Blob& bottom, Blob* top) {
  // Sets only the requested type; callers pass the element type and fl through SetShape
  // beforehand.
  top->SetRequestedType(bottom.RequestedType() != 0 ? bottom.RequestedType() : bottom.DataType());
}

int MultiTopBytes(const std::vector<std::unique_ptr<Blob>>& tops) {
  int64_t sum = 0;
  for (const auto& top : tops)
    sum += (int64_t{top->ByteSize()} + 15) / 16 * 16;
  // The sum is capped to fit the int result, so callers treat a total that reaches kMaxBlobBytes
  // as too large.
  return static_cast<int>(std::min<int64_t>(sum, kMaxBlobBytes));
}

void SetMultiTopData(const std::vector<std::unique_ptr<Blob>>& tops, uint8_t* data) {
  int64_t offset = 0;
  for (const auto& top : tops) {
    top->SetExternalData(data ? data + offset : nullptr);
    offset += (int64_t{top->ByteSize()} + 15) / 16 * 16;
  }
}

bool ParseTopPairs(LineFields* fields,
                   int32_t max,
                   std::vector<std::string>* names,
                   std::vector<int32_t>* fls,
                   std::vector<std::unique_ptr<Blob>>* tops) {
  int32_t count = 0;
  fields->Int(&count);
  if (count < 0 || count > max)
    return false;
  names->assign(static_cast<size_t>(count), std::string());
  fls->assign(static_cast<size_t>(count), 0);
  // Destroys the blobs of an earlier parse, so pointers to them must not be kept.
  tops->clear();
  for (int32_t j = 0; j < count; ++j) {
    fields->Word(&(*names)[j]);
    fields->Int(&(*fls)[j]);
    tops->push_back(std::make_unique<Blob>((*names)[j]));
  }
  return true;
}

const std::string* FindBottoms(StorePtr store,
                               const std::vector<std::string>& names,
                               std::vector<Blob*>* blobs) {
  blobs->clear();
  for (const std::string& name : names) {
    Blob* blob = (*store)->FindBlob(name + "_output");
    if (!blob)
      return &name;
    // On a missing name the list stays partly filled, and the returned pointer is valid only as
    // long as names is.
    blobs->push_back(blob);
  }
  return nullptr;
}

}  // namespace nexel
