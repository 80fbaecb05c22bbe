// Fixed-point helpers shared by the weighted layers: reading int8/int16/int32 array
// elements from unaligned stream bytes, and aligning an integer bias to the accumulator's
// fraction length.
#ifndef ORRERY_NEXEL_FIXED_POINT_H_
#define ORRERY_NEXEL_FIXED_POINT_H_

#include <cstdint>
#include <cstring>

namespace nexel {

// Element i of an int8, int16 or int32 array (by element size) at p.
inline int32_t ReadInteger(const uint8_t* p, int64_t i, int32_t elem_size) {
  if (elem_size == 1)
    return static_cast<int8_t>(p[i]);
  if (elem_size == 2) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

// b << s, or a rounded arithmetic right shift by -s whose rounding term 2^(-s-1) truncates
// to 0 for s = 0; kept on 32 bits. |s| <= 31.
inline int32_t AlignBias(int32_t b, int32_t s) {
  if (s > 0)
    return static_cast<int32_t>(static_cast<uint32_t>(b) << s);
  const int64_t round = s == 0 ? 0 : (int64_t{1} << (-s - 1));
  return static_cast<int32_t>(static_cast<uint32_t>((int64_t{b} + round) >> -s));
}

}  // namespace nexel

#endif  // ORRERY_NEXEL_FIXED_POINT_H_
