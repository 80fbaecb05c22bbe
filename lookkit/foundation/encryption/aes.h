// AES (FIPS-197) with 128, 192 and 256-bit keys, and whole-message CBC encryption and
// decryption with a choice of paddings. CBC runs on the processor's AES instructions when
// it has them (chosen at run time), else on lookup tables. The platform's string encryptor is its
// user.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessel::foundation::encryption {

enum class Padding { NoPadding, PKCS7Padding, ANSIX923Padding, ISO10126Padding, ZeroPadding };

class AES {
 public:
  using Bytes = std::vector<uint8_t>;
  using Words = std::vector<uint32_t>;
  static constexpr int kBlockSize = 16;
  static constexpr int kMaxRounds = 14;

  // The key must be 16, 24 or 32 bytes; any other length raises the argument error.
  explicit AES(const Bytes& key);

  // length / 4 big-endian words (a trailing 1 to 3 bytes are dropped), and back.
  static Words toIntArray(const Bytes& bytes);
  static Bytes toByteArray(const Words& words);
  // 16 bytes: the vector's first bytes, zero-filled when shorter, cut when longer.
  static Bytes getIV(const std::optional<Bytes>& iv);

  // One block of four words at `offset`, in place.
  void encryptBlock(Words& words, size_t offset) const;
  void decryptBlock(Words& words, size_t offset) const;

  int32_t get_numRounds() const { return numRounds_; }

  // Whole-message CBC. Cipher input (and NoPadding plain input) that is not a whole number
  // of blocks raises the index error; a padding count larger than the message raises the
  // argument error.
  static Bytes encryptCbc(const Bytes& data,
                          const Bytes& key,
                          const std::optional<Bytes>& iv,
                          Padding padding);
  static Bytes decryptCbc(const Bytes& data,
                          const Bytes& key,
                          const std::optional<Bytes>& iv,
                          Padding padding);

 private:
  // CBC over whole blocks from `in` to `out` (the same buffer or apart): the processor's
  // AES instructions when it has them, else the table code.
  void cbcBlocks(const uint8_t* in,
                 uint8_t* out,
                 size_t blocks,
                 const std::optional<Bytes>& iv,
                 bool encrypt) const;
  void doCryptBlock(uint32_t* block,
                    const Words& schedule,
                    const uint32_t* const tables[4],
                    const uint8_t* sbox) const;

  int32_t numRounds_;
  Words keySchedule_;
  Words invKeySchedule_;
};

}  // namespace tessel::foundation::encryption
