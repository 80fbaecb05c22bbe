// AES against FIPS-197 and SP 800-38A, CBC against OpenSSL, and each padding.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "lookkit/foundation/encryption/aes.h"
#include "lookkit/foundation/encryption/aes_ni.h"
#include "lookkit/foundation/errors.h"

namespace {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::IndexOutOfBoundsException;
using tessel::foundation::encryption::AES;
using tessel::foundation::encryption::Padding;
using Bytes = AES::Bytes;

// Reads two digits per byte, so "0a1" gives the single byte 0x0a: an odd last digit is dropped. A
// pair that does not start with a hex digit makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Counts up from `start` and wraps after 255: Sequence(3, 254) is 254, 255, 0. Distinct
// neighbouring bytes make a swapped or shifted byte visible in a comparison.
Bytes Sequence(size_t n, uint8_t start = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(start + i);
  return out;
}

// The independent reference for the CBC tests. The key length picks the cipher, and any length
// other than 16 or 24 is taken as AES-256, so callers must pass 32 bytes for that case.
Bytes OpenSslCbc(const Bytes& data, const Bytes& key, const Bytes& iv, bool pkcs7) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, pkcs7 ? 1 : 0);
  // Padding adds at most one block: 16 bytes of input become 32, so this is always enough room.
  Bytes out(data.size() + 16);
  int n = 0, tail = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  // Update writes the whole blocks it can and Final writes the padded last one. For 17 bytes that
  // is n = 16 and tail = 16, and the result keeps all 32; the unused end of the buffer is cut off.
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// The published keys are the bytes 00, 01, 02 and so on, which Sequence builds. The round count is
// the key length in 4-byte words plus 6: 16 bytes are 4 words, so 10 rounds.
TEST(AesTest, Fips197KnownAnswers) {
  struct Case {
    size_t keyBytes;
    int rounds;
    std::string cipher;
  } cases[] = {
      {16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, 14, "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    AES aes(Sequence(c.keyBytes));
    EXPECT_EQ(aes.get_numRounds(), c.rounds);
    AES::Words block = AES::toIntArray(plain);
    // Works in place on the words from index 0. The decryption below starts from this result, so
    // it has to bring the same buffer back to the plaintext.
    aes.encryptBlock(block, 0);
    EXPECT_EQ(AES::toByteArray(block), FromHex(c.cipher)) << c.keyBytes;
    aes.decryptBlock(block, 0);
    EXPECT_EQ(AES::toByteArray(block), plain) << c.keyBytes;
  }
}

// Four blocks under one IV check the chaining as well as the cipher, because each ciphertext block
// goes into the next. NoPadding is needed: the text is exactly 64 bytes, and PKCS7 would append a
// fifth block that the published vectors do not have.
TEST(AesTest, Sp80038aCbcVectors) {
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    std::string key;
    std::string cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    EXPECT_EQ(AES::encryptCbc(plain, key, iv, Padding::NoPadding), FromHex(c.cipher)) << c.key;
    EXPECT_EQ(AES::decryptCbc(FromHex(c.cipher), key, iv, Padding::NoPadding), plain) << c.key;
  }
}

// Both ways of running CBC (the processor's instructions where it has them, and the tables)
// give OpenSSL's bytes.
TEST(AesTest, CbcMatchesOpenSslOnBothPaths) {
  for (bool tables_only : {false, true}) {
    // The choice is made outside the AES calls and stays in force until it is set again, so both
    // calls in the loop below run on the path chosen here.
    tessel::foundation::encryption::aesni::UseTablesOnly(tables_only);
    for (size_t keyBytes : {16u, 24u, 32u}) {
      const Bytes key(keyBytes, static_cast<uint8_t>(keyBytes + 3));
      const Bytes iv(16, 0x5a);
      // 597 bytes: 37 whole blocks and 5 bytes over, which PKCS7 fills with 11 more to 608. The
      // long run exercises any handling of several blocks at once, and the odd end exercises the
      // last block.
      Bytes data(16 * 37 + 5);
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
      const Bytes mine = AES::encryptCbc(data, key, iv, Padding::PKCS7Padding);
      EXPECT_EQ(mine, OpenSslCbc(data, key, iv, true)) << keyBytes << " tables " << tables_only;
      EXPECT_EQ(AES::decryptCbc(mine, key, iv, Padding::PKCS7Padding), data) << keyBytes;
    }
  }
  // Puts the switch back, so that tests run later in this process are not left on the tables
  // alone.
  tessel::foundation::encryption::aesni::UseTablesOnly(false);
}

TEST(AesTest, CbcMatchesOpenSslForEveryKeySizeAndLength) {
  // A fixed seed gives the same keys, IVs and messages on each run, so a failure can be repeated.
  std::mt19937 random(42);
  for (size_t keyBytes : {16, 24, 32}) {
    // The lengths lie on both sides of a block boundary. With PKCS7, 0, 1 and 15 bytes give 16,
    // while 16 and 17 give 32; an already full block still gets a whole block of padding.
    for (size_t length : {0, 1, 15, 16, 17, 100, 1024}) {
      Bytes key(keyBytes), iv(16), data(length);
      for (auto* b : {&key, &iv, &data})
        for (auto& x : *b)
          x = static_cast<uint8_t>(random());
      const Bytes mine = AES::encryptCbc(data, key, iv, Padding::PKCS7Padding);
      ASSERT_EQ(mine, OpenSslCbc(data, key, iv, true)) << keyBytes << "/" << length;
      ASSERT_EQ(AES::decryptCbc(mine, key, iv, Padding::PKCS7Padding), data);
    }
  }
}

// Each case is decrypted twice: once with its own padding, to get the message back, and once with
// NoPadding, to lay the padding bytes open. For PKCS7 with 5 bytes, the second result is the
// message followed by eleven bytes of value 11.
TEST(AesTest, EachPaddingFillsAndStripsItsBytes) {
  const Bytes key = Sequence(16, 0x40);
  const Bytes iv = Sequence(16, 0x80);
  struct Case {
    Padding padding;
    size_t length;
    size_t cipherLength;
    // The padding bytes expected after the message (empty: none checked); -1 stands for
    // a random byte.
    std::vector<int> tail;
  } cases[] = {
      {Padding::PKCS7Padding, 5, 16, std::vector<int>(11, 11)},
      {Padding::PKCS7Padding, 16, 32, std::vector<int>(16, 16)},
      {Padding::PKCS7Padding, 0, 16, std::vector<int>(16, 16)},
      {Padding::ANSIX923Padding, 13, 16, {0, 0, 3}},
      {Padding::ANSIX923Padding, 16, 32,
       [] {
         // A full block of ANSI X9.23 padding: fifteen zeros, then the count 16.
         std::vector<int> t(15, 0);
         t.push_back(16);
         return t;
       }()},
      {Padding::ISO10126Padding, 14, 16, {-1, 2}},
      {Padding::ZeroPadding, 10, 16, std::vector<int>(6, 0)},
      {Padding::ZeroPadding, 16, 32, std::vector<int>(16, 0)},
      {Padding::NoPadding, 32, 32, {}},
  };
  for (const Case& c : cases) {
    const Bytes data = Sequence(c.length, 1);
    const Bytes cipher = AES::encryptCbc(data, key, iv, c.padding);
    ASSERT_EQ(cipher.size(), c.cipherLength) << static_cast<int>(c.padding) << "/" << c.length;
    EXPECT_EQ(AES::decryptCbc(cipher, key, iv, c.padding), data);
    const Bytes raw = AES::decryptCbc(cipher, key, iv, Padding::NoPadding);
    // Stops the test on a wrong size, because the loop below indexes `raw` up to the end of the
    // tail.
    ASSERT_EQ(raw.size(), c.length + c.tail.size());
    for (size_t i = 0; i < c.tail.size(); ++i) {
      if (c.tail[i] >= 0) {
        EXPECT_EQ(raw[c.length + i], c.tail[i]) << static_cast<int>(c.padding) << " byte " << i;
      }
    }
  }
}

// Zero padding stores no count, so the message's end cannot be told from the fill. The 4 bytes get
// 12 zeros to make a block; stripping then takes all 14 trailing zeros and leaves two bytes.
TEST(AesTest, ZeroPaddingStripsTheMessagesOwnTrailingZeros) {
  const Bytes key = Sequence(16);
  const Bytes data = {'a', 'b', 0, 0};
  EXPECT_EQ(AES::decryptCbc(AES::encryptCbc(data, key, std::nullopt, Padding::ZeroPadding), key,
                            std::nullopt, Padding::ZeroPadding),
            (Bytes{'a', 'b'}));
}

// Key, message and the zero IV are the same in each round, so the random fill alone can make the
// ciphertexts differ. Decryption reads the count in the last byte and ignores the fill.
TEST(AesTest, Iso10126DiffersEachTimeAndDecryptsTheSame) {
  const Bytes key = Sequence(32);
  const Bytes data = Sequence(7);
  std::vector<Bytes> seen;
  for (int i = 0; i < 4; ++i) {
    const Bytes cipher = AES::encryptCbc(data, key, std::nullopt, Padding::ISO10126Padding);
    EXPECT_EQ(AES::decryptCbc(cipher, key, std::nullopt, Padding::ISO10126Padding), data);
    seen.push_back(cipher);
  }
  // Nine random bytes: four equal ciphertexts would be a broken generator.
  EXPECT_FALSE(seen[0] == seen[1] && seen[1] == seen[2] && seen[2] == seen[3]);
}

// A missing IV becomes 16 zeros, a short one is filled with zeros at its end, and a long one keeps
// its first 16 bytes. The encryptions below show that encryptCbc applies the same rule to the IV
// it is given.
TEST(AesTest, IvIsZeroFilledOrCut) {
  EXPECT_EQ(AES::getIV(std::nullopt), Bytes(16, 0));
  Bytes shortIv = {1, 2, 3};
  Bytes padded = Bytes(16, 0);
  padded[0] = 1, padded[1] = 2, padded[2] = 3;
  EXPECT_EQ(AES::getIV(shortIv), padded);
  EXPECT_EQ(AES::getIV(Sequence(20)), Sequence(16));
  const Bytes key = Sequence(16);
  const Bytes data = Sequence(20);
  EXPECT_EQ(AES::encryptCbc(data, key, shortIv, Padding::PKCS7Padding),
            AES::encryptCbc(data, key, padded, Padding::PKCS7Padding));
  EXPECT_EQ(AES::encryptCbc(data, key, Sequence(20), Padding::PKCS7Padding),
            AES::encryptCbc(data, key, Sequence(16), Padding::PKCS7Padding));
}

TEST(AesTest, RefusesBadKeysLengthsAndPaddingCounts) {
  EXPECT_THROW(AES(Sequence(3)), IllegalArgumentException);
  // Twenty bytes are a whole number of words, yet not one of the three AES key sizes.
  EXPECT_THROW(AES(Sequence(20)), IllegalArgumentException);
  const Bytes key = Sequence(16);
  // With NoPadding the caller must supply whole blocks; 5 bytes are refused, not filled up.
  EXPECT_THROW(AES::encryptCbc(Sequence(5), key, std::nullopt, Padding::NoPadding),
               IndexOutOfBoundsException);
  EXPECT_THROW(AES::decryptCbc(Sequence(17), key, std::nullopt, Padding::PKCS7Padding),
               IndexOutOfBoundsException);
  // PKCS7 always adds at least one byte, so even an empty message encrypts to 16 bytes and an
  // empty ciphertext cannot be valid.
  EXPECT_THROW(AES::decryptCbc(Bytes(), key, std::nullopt, Padding::PKCS7Padding), Exception);
  // A block whose last byte claims more padding than there is.
  Bytes block(16, 0);
  // Encrypting without padding keeps 200 as the block's last byte. PKCS7 then reads it as a count,
  // which is more than the 16 bytes of a block, and must refuse it before cutting anything off.
  block[15] = 200;
  const Bytes cipher = AES::encryptCbc(block, key, std::nullopt, Padding::NoPadding);
  EXPECT_THROW(AES::decryptCbc(cipher, key, std::nullopt, Padding::PKCS7Padding), Exception);
}

}  // namespace
