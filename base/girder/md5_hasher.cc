/*
 * Computes MD5 over input that arrives in pieces of any size. Update counts the bits, passes full
 * 64-byte blocks to Transform and keeps the rest in buffer_ until more input completes the block.
 * Digest pads the message by feeding Update itself, then writes the state out as 16 bytes, which
 * HexDigest turns into text. The object holds one message at a time: Init must come before the
 * next one, because Digest leaves the padding in the state and the count.
 */
#include "base/girder/md5_hasher.h"

#include <cstring>
#include <fstream>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the steps pass 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Reads byte by byte, so neither the alignment of the input nor the host's byte order matters. The
// bytes 80 00 00 00 give 0x80.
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

// One step of each round: a += F(b, c, d) + m + t; a = b + (a <<< s). F is written so that
// it needs one operation fewer than the textbook form (same results).
// The message word and constant are added first: they do not wait for b, c and d, so only
// F, one add, the rotation and the last add stay on the chain from one step to the next.
#define MD5_STEP(F, a, b, c, d, m, t, s) \
  a += (m) + (t);                        \
  a += F(b, c, d);                       \
  a = Rotl(a, s) + (b)
// Round two's function (b & d) | (c & ~d) has no common bits in its two halves, so it is
// added in two parts and only the b half waits for b.
#define MD5_STEP_G(a, b, c, d, m, t, s) \
  a += (m) + (t) + ((c) & ~(d));        \
  a += (b) & (d);                       \
  a = Rotl(a, s) + (b)
// Picks bits without a branch: where x is 1 the result is (y ^ z) ^ z = y, where x is 0 it is z.
#define MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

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

// The four rounds written out, sixteen steps each: no branch or table look-up per step, so
// the compiler keeps everything in registers.
void Md5Hasher::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = LoadLe32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  MD5_STEP(MD5_F, a, b, c, d, m[0], 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[1], 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[2], 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[3], 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[4], 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[5], 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[6], 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[7], 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[8], 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[9], 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[10], 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[11], 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[12], 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[13], 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[14], 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[15], 0x49b40821, 22);

  // The rounds differ in the order of the message words: the index grows by 5 modulo 16 here (1,
  // 6, 11, 0), by 3 in the third round (5, 8, 11, 14) and by 7 in the fourth (0, 7, 14, 5).
  MD5_STEP_G(a, b, c, d, m[1], 0xf61e2562, 5);
  MD5_STEP_G(d, a, b, c, m[6], 0xc040b340, 9);
  MD5_STEP_G(c, d, a, b, m[11], 0x265e5a51, 14);
  MD5_STEP_G(b, c, d, a, m[0], 0xe9b6c7aa, 20);
  MD5_STEP_G(a, b, c, d, m[5], 0xd62f105d, 5);
  MD5_STEP_G(d, a, b, c, m[10], 0x02441453, 9);
  MD5_STEP_G(c, d, a, b, m[15], 0xd8a1e681, 14);
  MD5_STEP_G(b, c, d, a, m[4], 0xe7d3fbc8, 20);
  MD5_STEP_G(a, b, c, d, m[9], 0x21e1cde6, 5);
  MD5_STEP_G(d, a, b, c, m[14], 0xc33707d6, 9);
  MD5_STEP_G(c, d, a, b, m[3], 0xf4d50d87, 14);
  MD5_STEP_G(b, c, d, a, m[8], 0x455a14ed, 20);
  MD5_STEP_G(a, b, c, d, m[13], 0xa9e3e905, 5);
  MD5_STEP_G(d, a, b, c, m[2], 0xfcefa3f8, 9);
  MD5_STEP_G(c, d, a, b, m[7], 0x676f02d9, 14);
  MD5_STEP_G(b, c, d, a, m[12], 0x8d2a4c8a, 20);

  MD5_STEP(MD5_H, a, b, c, d, m[5], 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[8], 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[11], 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[14], 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[1], 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[4], 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[7], 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[10], 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[13], 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[0], 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[3], 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[6], 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[9], 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[12], 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[15], 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[2], 0xc4ac5665, 23);

  MD5_STEP(MD5_I, a, b, c, d, m[0], 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[7], 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[14], 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[5], 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[12], 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[3], 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[10], 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[1], 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[8], 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[15], 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[6], 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[13], 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[4], 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[11], 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[2], 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[9], 0xeb86d391, 21);

  // Adding to the old state, not replacing it, chains this block to those before it.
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
  // Bytes already waiting in buffer_: after 70 bytes the count is 560 bits, and 70 & 63 = 6.
  size_t index = (count_[0] >> 3) & 0x3f;
  // Added in 64 bits so that a carry reaches the high word: 0xfffffff8 plus one byte gives low 0,
  // high 1.
  uint64_t bits =
      (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  size_t i = 0;
  // A started block is filled first to keep the bytes in order. With 60 waiting and 10 new ones,
  // room is 4: four bytes complete the block, and the other six end up at the start of buffer_.
  if (index != 0) {
    const size_t room = 64 - index;
    if (length < room) {
      std::memcpy(buffer_ + index, in, length);
      return;
    }
    std::memcpy(buffer_ + index, in, room);
    Transform(buffer_);
    i = room;
    index = 0;
  }
  // Whole blocks are hashed where they lie.
  for (; i + 63 < length; i += 64)
    Transform(in + i);
  std::memcpy(buffer_, in + i, length - i);
}

void Md5Hasher::Update(std::istream& stream) {
  if (!stream.good())
    return;
  char piece[1024];
  while (stream) {
    stream.read(piece, sizeof(piece));
    // The last short read sets the stream's fail bit but still delivers bytes, so gcount decides
    // what is hashed, before the loop tests the stream again.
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
  // The length is saved before padding, because Update counts the padding bytes as well.
  uint8_t length_bytes[8];
  StoreLe32(length_bytes, count_[0]);
  StoreLe32(length_bytes + 4, count_[1]);
  size_t index = (count_[0] >> 3) & 0x3f;
  // Pads to 8 bytes short of a block end, so the length completes the last block. At least one
  // byte is needed for the 0x80 mark: index 55 gives 1, index 56 gives 64, the full size of
  // kPadding.
  size_t pad = index < 56 ? 56 - index : 120 - index;
  static const uint8_t kPadding[64] = {0x80};
  Update(kPadding, pad);
  Update(length_bytes, 8);
  for (int i = 0; i < 4; ++i)
    StoreLe32(digest_ + 4 * i, state_[i]);
  // Set last, since the Update calls above clear it.
  finalized_ = true;
  return digest_;
}

// Bytes still waiting in buffer_ are not reflected here, so the result covers the input only at a
// multiple of 64 bytes.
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
