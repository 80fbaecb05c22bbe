/*
 * Encrypts and decrypts AES blocks and whole CBC messages. The constructor expands the key into
 * one schedule per direction, and doCryptBlock serves both directions, given the matching
 * schedule, tables and S-box. The static CBC functions handle padding and pass whole blocks to
 * cbcBlocks, which uses processor instructions or the table code. The lookup tables are computed
 * on first use and shared by all ciphers.
 */
#include "lookkit/foundation/encryption/aes.h"

#include <algorithm>
#include <random>
#include <string>

#include "lookkit/foundation/encryption/aes_ni.h"
#include "lookkit/foundation/errors.h"

namespace tessel::foundation::encryption {

namespace {

// Each forward entry combines the S-box with one byte's share of MixColumns, and each inverse
// entry does the same for the inverse step, so a round needs only lookups and XORs. The first
// index is the byte's position in the word, counted from the top.
struct Tables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  uint32_t forward[4][256];
  uint32_t inverse[4][256];
  const uint32_t* forwardRows[4];
  const uint32_t* inverseRows[4];
};

// Indexed by i / nk, which is at least 1 when used, so entry 0 is only a filler. A 128-bit key
// reaches the last entry, as 43 / 4 is 10.
constexpr uint32_t kRoundConstants[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10,
                                          0x20, 0x40, 0x80, 0x1B, 0x36};

// Multiplies in GF(2^8) by shifting and adding. When doubling pushes out the top bit, XOR with
// 0x1B reduces the result: Times(0x80, 2) is 0x1B.
uint8_t Times(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1)
      product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

// Zero is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t RotateRight(uint32_t w, int n) {
  return n == 0 ? w : (w >> n) | (w << (32 - n));
}

const Tables& GetTables() {
  static const Tables tables = [] {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
      // Multiplicative inverse in GF(2^8) (0 for 0), then the affine transform.
      uint8_t inv = 0;
      for (int y = 1; y < 256 && x; ++y) {
        if (Times(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
          inv = static_cast<uint8_t>(y);
          break;
        }
      }
      // XORs the inverse with its rotations by 1 to 4 bits, then with 0x63. For x = 1 the inverse
      // is 1, the XOR gives 0x1F, and the entry becomes 0x7C.
      uint8_t s = inv;
      for (int r = 1; r <= 4; ++r)
        s ^= static_cast<uint8_t>((inv << r) | (inv >> (8 - r)));
      s ^= 0x63;
      t.sbox[x] = s;
      t.invSbox[s] = static_cast<uint8_t>(x);
    }
    // This needs a second pass because invSbox is filled in the order of the S-box outputs and is
    // complete only after the first loop ends.
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = t.sbox[x];
      // The column is 2s, s, s, 3s from the top byte down. For x = 0, s is 0x63 and the word is
      // 0xC66363A5.
      const uint32_t fw = static_cast<uint32_t>(Times(s, 2)) << 24 |
                          static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(s) << 8 |
                          Times(s, 3);
      const uint8_t is = t.invSbox[x];
      const uint32_t iw = static_cast<uint32_t>(Times(is, 14)) << 24 |
                          static_cast<uint32_t>(Times(is, 9)) << 16 |
                          static_cast<uint32_t>(Times(is, 13)) << 8 | Times(is, 11);
      for (int r = 0; r < 4; ++r) {
        t.forward[r][x] = RotateRight(fw, 8 * r);
        t.inverse[r][x] = RotateRight(iw, 8 * r);
      }
    }
    for (int r = 0; r < 4; ++r) {
      t.forwardRows[r] = t.forward[r];
      t.inverseRows[r] = t.inverse[r];
    }
    return t;
  }();
  return tables;
}

uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void StoreBe32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(const Tables& t, uint32_t w) {
  return static_cast<uint32_t>(t.sbox[w >> 24]) << 24 |
         static_cast<uint32_t>(t.sbox[(w >> 16) & 0xff]) << 16 |
         static_cast<uint32_t>(t.sbox[(w >> 8) & 0xff]) << 8 | t.sbox[w & 0xff];
}

}  // namespace

AES::AES(const Bytes& key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    throw IllegalArgumentException("AES key must be 16, 24 or 32 bytes, not " +
                                   std::to_string(key.size()));
  }
  const Tables& t = GetTables();
  const Words keyWords = toIntArray(key);
  const int nk = static_cast<int>(keyWords.size());
  // Keys of 4, 6 or 8 words give 10, 12 or 14 rounds. There is one more round key than rounds, so
  // the schedule has 44, 52 or 60 words.
  numRounds_ = nk + 6;
  const int rows = (numRounds_ + 1) * 4;

  keySchedule_.resize(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    if (i < nk) {
      keySchedule_[i] = keyWords[i];
      continue;
    }
    uint32_t w = keySchedule_[i - 1];
    // The first word of each key-length group is rotated by a byte, substituted and mixed with a
    // round constant. 256-bit keys get one more substitution in the middle of the group, at i % 8
    // == 4.
    if (i % nk == 0)
      w = SubWord(t, (w << 8) | (w >> 24)) ^ (kRoundConstants[i / nk] << 24);
    else if (nk > 6 && i % nk == 4)
      w = SubWord(t, w);
    keySchedule_[i] = keySchedule_[i - nk] ^ w;
  }

  // The equivalent inverse cipher's schedule: round keys in reverse order, words 1 and 3
  // of each exchanged (decryption runs on blocks with those words exchanged), and
  // InvMixColumns on every round key but the first and the last.
  invKeySchedule_.resize(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const int row = rows - i;
    // With 44 rows, i = 0 to 3 read words 40, 43, 42 and 41, which is the last round key with its
    // words 1 and 3 exchanged. The next four start at word 36.
    const uint32_t w = (i % 4) ? keySchedule_[row] : keySchedule_[row - 4];
    if (i < 4 || row <= 4) {
      invKeySchedule_[i] = w;
    } else {
      // The inverse tables apply the inverse S-box first. Passing each byte through the S-box
      // beforehand cancels that and leaves only InvMixColumns.
      invKeySchedule_[i] = t.inverse[0][t.sbox[w >> 24]] ^ t.inverse[1][t.sbox[(w >> 16) & 0xff]] ^
                           t.inverse[2][t.sbox[(w >> 8) & 0xff]] ^ t.inverse[3][t.sbox[w & 0xff]];
    }
  }
}

AES::Words AES::toIntArray(const Bytes& bytes) {
  Words words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 |
               static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
  }
  return words;
}

AES::Bytes AES::toByteArray(const Words& words) {
  Bytes bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    bytes[4 * i] = static_cast<uint8_t>(words[i] >> 24);
    bytes[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
    bytes[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
    bytes[4 * i + 3] = static_cast<uint8_t>(words[i]);
  }
  return bytes;
}

AES::Bytes AES::getIV(const std::optional<Bytes>& iv) {
  // Without a vector the chain starts from a block of zeros.
  Bytes block(kBlockSize, 0);
  if (iv)
    std::copy_n(iv->begin(), std::min<size_t>(iv->size(), kBlockSize), block.begin());
  return block;
}

// Works in place for either direction. The index pattern takes each output word's bytes from four
// successive input words, which is ShiftRows for encryption. Decryption needs the opposite shift,
// and callers get it by exchanging words 1 and 3 before and after the call.
void AES::doCryptBlock(uint32_t* m,
                       const Words& ks,
                       const uint32_t* const tables[4],
                       const uint8_t* sbox) const {
  const uint32_t* t0 = tables[0];
  const uint32_t* t1 = tables[1];
  const uint32_t* t2 = tables[2];
  const uint32_t* t3 = tables[3];
  uint32_t s0 = m[0] ^ ks[0], s1 = m[1] ^ ks[1], s2 = m[2] ^ ks[2], s3 = m[3] ^ ks[3];
  size_t row = 4;
  for (int round = 1; round < numRounds_; ++round) {
    const uint32_t n0 =
        t0[s0 >> 24] ^ t1[(s1 >> 16) & 0xff] ^ t2[(s2 >> 8) & 0xff] ^ t3[s3 & 0xff] ^ ks[row];
    const uint32_t n1 =
        t0[s1 >> 24] ^ t1[(s2 >> 16) & 0xff] ^ t2[(s3 >> 8) & 0xff] ^ t3[s0 & 0xff] ^ ks[row + 1];
    const uint32_t n2 =
        t0[s2 >> 24] ^ t1[(s3 >> 16) & 0xff] ^ t2[(s0 >> 8) & 0xff] ^ t3[s1 & 0xff] ^ ks[row + 2];
    const uint32_t n3 =
        t0[s3 >> 24] ^ t1[(s0 >> 16) & 0xff] ^ t2[(s1 >> 8) & 0xff] ^ t3[s2 & 0xff] ^ ks[row + 3];
    // The new words are held back until all four are computed, since each one reads all four old
    // words.
    s0 = n0;
    s1 = n1;
    s2 = n2;
    s3 = n3;
    row += 4;
  }
  // The last round has no MixColumns step, so it uses the plain S-box instead of the combined
  // tables.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(sbox[a >> 24]) << 24 |
           static_cast<uint32_t>(sbox[(b >> 16) & 0xff]) << 16 |
           static_cast<uint32_t>(sbox[(c >> 8) & 0xff]) << 8 | sbox[d & 0xff];
  };
  m[0] = last(s0, s1, s2, s3) ^ ks[row];
  m[1] = last(s1, s2, s3, s0) ^ ks[row + 1];
  m[2] = last(s2, s3, s0, s1) ^ ks[row + 2];
  m[3] = last(s3, s0, s1, s2) ^ ks[row + 3];
}

void AES::encryptBlock(Words& words, size_t offset) const {
  // The offset counts words, not bytes or blocks, so the second block starts at 4.
  if (offset + 4 > words.size())
    throw IndexOutOfBoundsException("block at " + std::to_string(offset));
  const Tables& t = GetTables();
  doCryptBlock(words.data() + offset, keySchedule_, t.forwardRows, t.sbox);
}

void AES::decryptBlock(Words& words, size_t offset) const {
  if (offset + 4 > words.size())
    throw IndexOutOfBoundsException("block at " + std::to_string(offset));
  const Tables& t = GetTables();
  uint32_t* m = words.data() + offset;
  std::swap(m[1], m[3]);
  doCryptBlock(m, invKeySchedule_, t.inverseRows, t.invSbox);
  std::swap(m[1], m[3]);
}

void AES::cbcBlocks(const uint8_t* in,
                    uint8_t* out,
                    size_t blocks,
                    const std::optional<Bytes>& iv,
                    bool encrypt) const {
  uint8_t chain[kBlockSize];
  const Bytes start = getIV(iv);
  std::copy(start.begin(), start.end(), chain);
  if (aesni::Available()) {
    // Sized for the longest schedule: 15 round keys of 16 bytes hold the 60 words of a 256-bit
    // key. Both directions are given the encryption schedule, written out as big-endian bytes.
    uint8_t roundKeys[(kMaxRounds + 1) * kBlockSize];
    for (size_t i = 0; i < keySchedule_.size(); ++i)
      StoreBe32(roundKeys + 4 * i, keySchedule_[i]);
    if (encrypt)
      aesni::EncryptCbc(in, out, blocks, roundKeys, numRounds_, chain);
    else
      aesni::DecryptCbc(in, out, blocks, roundKeys, numRounds_, chain);
    return;
  }
  // Processors without the instructions: the table code, one block at a time.
  const Tables& t = GetTables();
  uint32_t previous[4];
  for (int k = 0; k < 4; ++k)
    previous[k] = LoadBe32(chain + 4 * k);
  for (size_t b = 0; b < blocks; ++b) {
    uint32_t m[4];
    for (int k = 0; k < 4; ++k)
      m[k] = LoadBe32(in + kBlockSize * b + 4 * k);
    // Encryption mixes the previous cipher block in before the cipher runs, and its own output
    // becomes the next chain value.
    if (encrypt) {
      for (int k = 0; k < 4; ++k)
        m[k] ^= previous[k];
      doCryptBlock(m, keySchedule_, t.forwardRows, t.sbox);
      std::copy_n(m, 4, previous);
    } else {
      // The cipher block is saved because doCryptBlock overwrites m, and the next block must be
      // XORed with the cipher text, not with the plain text. The copy also lets input and output
      // share a buffer.
      uint32_t kept[4];
      std::copy_n(m, 4, kept);
      std::swap(m[1], m[3]);
      doCryptBlock(m, invKeySchedule_, t.inverseRows, t.invSbox);
      std::swap(m[1], m[3]);
      for (int k = 0; k < 4; ++k)
        m[k] ^= previous[k];
      std::copy_n(kept, 4, previous);
    }
    for (int k = 0; k < 4; ++k)
      StoreBe32(out + kBlockSize * b + 4 * k, m[k]);
  }
}

AES::Bytes AES::encryptCbc(const Bytes& data,
                           const Bytes& key,
                           const std::optional<Bytes>& iv,
                           Padding padding) {
  // Every mode except NoPadding adds 1 to 16 bytes: 20 bytes of data get 12, and 16 bytes get a
  // whole extra block, so the last byte can always hold a count.
  const size_t p = padding == Padding::NoPadding ? 0 : kBlockSize - data.size() % kBlockSize;
  if (p == 0 && data.size() % kBlockSize != 0)
    throw IndexOutOfBoundsException("data is not a whole number of blocks");
  // The result is the only buffer: the message is copied into it once, padded, and
  // encrypted in place.
  Bytes buffer;
  buffer.reserve(data.size() + p);
  buffer.assign(data.begin(), data.end());
  buffer.resize(data.size() + p, 0);
  switch (padding) {
    case Padding::PKCS7Padding:
      std::fill(buffer.end() - p, buffer.end(), static_cast<uint8_t>(p));
      break;
    case Padding::ANSIX923Padding:
      // The resize has already written zeros, so only the count remains to be set.
      buffer.back() = static_cast<uint8_t>(p);
      break;
    case Padding::ISO10126Padding: {
      std::random_device device;
      std::mt19937 generator(device());
      std::uniform_int_distribution<int> byte(0, 255);
      for (size_t i = buffer.size() - p; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(byte(generator));
      // The count replaces the last random byte, because decryption reads it from there.
      buffer.back() = static_cast<uint8_t>(p);
      break;
    }
    case Padding::ZeroPadding:
    case Padding::NoPadding:
      break;
  }
  const AES cipher(key);
  cipher.cbcBlocks(buffer.data(), buffer.data(), buffer.size() / kBlockSize, iv, true);
  return buffer;
}

AES::Bytes AES::decryptCbc(const Bytes& data,
                           const Bytes& key,
                           const std::optional<Bytes>& iv,
                           Padding padding) {
  if (data.size() % kBlockSize != 0)
    throw IndexOutOfBoundsException("cipher text is not a whole number of blocks");
  const AES cipher(key);
  Bytes plain(data.size());
  cipher.cbcBlocks(data.data(), plain.data(), data.size() / kBlockSize, iv, false);
  switch (padding) {
    case Padding::NoPadding:
      break;
    case Padding::PKCS7Padding:
    case Padding::ANSIX923Padding:
    case Padding::ISO10126Padding: {
      if (plain.empty())
        throw IllegalArgumentException("no padding to remove");
      // All three formats store the count in the last byte, so one branch serves them: 32
      // decrypted bytes ending in 12 shrink to 20. The check against the size keeps the
      // subtraction from wrapping.
      const size_t n = plain.back();
      if (n > plain.size())
        throw IllegalArgumentException("padding count " + std::to_string(n) +
                                       " exceeds the message");
      plain.resize(plain.size() - n);
      break;
    }
    case Padding::ZeroPadding:
      // Zero padding carries no count, so every trailing zero is removed, including any that
      // belonged to the message itself.
      while (!plain.empty() && plain.back() == 0)
        plain.pop_back();
      break;
  }
  return plain;
}

}  // namespace tessel::foundation::encryption
