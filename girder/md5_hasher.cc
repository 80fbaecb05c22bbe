/*
 * Computes MD5 over data that arrives in pieces of any size. Update gathers bytes in buffer_ and
 * hands each full 64-byte block to Transform, which folds it into state_. count_ holds the length
 * so far in bits and also tells how full buffer_ is. Digest pads through the same Update, then
 * keeps its 16 bytes until more data comes in. Init must run before the hasher takes another
 * message.
 */
#include "girder/md5_hasher.h"

#include <cstring>
#include <fstream>

namespace {

// n must lie in 1..31, as a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

Md5Hasher::Md5Hasher() {
  Init();
}

void Md5Hasher::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof(buffer_));
  std::memset(digest_, 0, sizeof(digest_));
  finalized_ = false;
}

void Md5Hasher::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = LoadLe32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // From here on each round reads all sixteen words once in its own order: step 17 takes word
      // (5 * 17 + 1) & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t next = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old state instead of replacing it chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5Hasher::Update(const void* bytes, size_t length) {
  if (length == 0 || !bytes)
    return;
  finalized_ = false;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  size_t index = (count_[0] >> 3) & 0x3f;
  // Summed in 64 bits so that a carry out of the low half reaches count_[1].
  uint64_t bits =
      (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  size_t room = 64 - index;
  size_t i = 0;
  // With 60 bytes waiting and 70 coming in, 4 complete the buffer, the next 64 are transformed
  // straight from the input and the last 2 go to the front of buffer_.
  if (length >= room) {
    std::memcpy(buffer_ + index, in, room);
    Transform(buffer_);
    for (i = room; i + 63 < length; i += 64)
      Transform(in + i);
    index = 0;
  }
  std::memcpy(buffer_ + index, in + i, length - i);
}

void Md5Hasher::Update(std::istream& stream) {
  if (!stream.good())
    return;
  char piece[1024];
  while (stream) {
    stream.read(piece, sizeof(piece));
    // A short last read puts the stream in a failed state, yet gcount still tells how many bytes
    // arrived, so the tail is hashed too.
    std::streamsize got = stream.gcount();
    if (got > 0)
      Update(piece, static_cast<size_t>(got));
  }
  if (auto* file = dynamic_cast<std::ifstream*>(&stream))
    file->close();
}

const uint8_t* Md5Hasher::Digest() {
  if (finalized_)
    return digest_;
  uint8_t length_bytes[8];
  // The length is saved before padding, because Update adds the padding to count_ as well.
  StoreLe32(length_bytes, count_[0]);
  StoreLe32(length_bytes + 4, count_[1]);
  size_t index = (count_[0] >> 3) & 0x3f;
  // Fills up to 56 bytes modulo 64, leaving 8 for the length: 3 waiting bytes get 53 more, while
  // 60 get 60 and spill into a second block. pad runs from 1 to 64, so the 0x80 byte is always
  // there and kPadding is long enough.
  size_t pad = index < 56 ? 56 - index : 120 - index;
  static const uint8_t kPadding[64] = {0x80};
  Update(kPadding, pad);
  Update(length_bytes, 8);
  for (int i = 0; i < 4; ++i)
    StoreLe32(digest_ + 4 * i, state_[i]);
  // Set last, since both Update calls above clear it.
  finalized_ = true;
  return digest_;
}

// Before Digest this covers whole blocks only; bytes still waiting in buffer_ are not in it.
void Md5Hasher::CopyState(uint8_t out[16]) const {
  for (int i = 0; i < 4; ++i)
    StoreLe32(out + 4 * i, state_[i]);
}

std::string Md5Hasher::HexDigest() {
  static const char kHex[] = "0123456789abcdef";
  const uint8_t* d = Digest();
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 15];
  }
  return out;
}
