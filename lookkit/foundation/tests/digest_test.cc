// MD5 against RFC 1321's suite and OpenSSL, fed whole and in pieces; hex and Base64.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <utility>
#include <vector>

#include "lookkit/foundation/encryption/encoding.h"
#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/errors.h"

namespace {

using tessel::foundation::IllegalArgumentException;
using tessel::foundation::IndexOutOfBoundsException;
using tessel::foundation::encryption::Bytes;
using tessel::foundation::encryption::Hash;
using tessel::foundation::encryption::MD5;
using tessel::foundation::encryption::encoding::Base64;
using tessel::foundation::encryption::encoding::Hex;

// OpenSSL's one-shot digest is the independent reference. EVP_Digest sets length to the bytes it
// wrote, 16 for MD5, so only that part of the larger buffer is turned into hex.
std::string OpenSslMd5(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), out, &length, EVP_md5(), nullptr);
  return Hex::toLowerHex(Bytes(out, out + length));
}

// Feeds the text in pieces of `piece` bytes (0: a zero-byte update before each byte).
std::string Md5InPieces(const std::string& text, size_t piece) {
  MD5 md5;
  const Bytes bytes(text.begin(), text.end());
  if (piece == 0) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // An update of length 0 must leave the hash state alone, wherever in the message it falls.
      md5.update(bytes, static_cast<int32_t>(i), 0);
      md5.update(bytes, static_cast<int32_t>(i), 1);
    }
    // An offset equal to the size is still in range when the length is 0. For an empty text this
    // is the only update made.
    md5.update(bytes, static_cast<int32_t>(bytes.size()), 0);
  } else {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece is cut to what is left: 80 bytes in pieces of 63 go in as 63 and 17. An
      // empty text never enters the loop and is digested with no update at all.
      const size_t n = std::min(piece, bytes.size() - at);
      md5.update(bytes, static_cast<int32_t>(at), static_cast<int32_t>(n));
    }
  }
  return md5.digest().get_hex();
}

TEST(Md5Test, Rfc1321SuiteWholeAndInPieces) {
  struct Case {
    std::string text;
    std::string hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MD5::hexOf(c.text), c.hex) << c.text;
    // The sizes sit around the 64-byte block: 63 leaves a block one byte short, 64 fills it
    // exactly and 65 carries one byte over. The 80-digit text is split as 63+17, 64+16 and 65+15.
    for (size_t piece : {0, 1, 63, 64, 65})
      EXPECT_EQ(Md5InPieces(c.text, piece), c.hex) << c.text << " in pieces of " << piece;
  }
}

TEST(Md5Test, EveryPaddingLengthMatchesOpenSsl) {
  // 55, 56, 63 and 64 bytes take 9, 72, 65 and 64 bytes of padding; cover all lengths
  // around one and two blocks.
  for (size_t length = 0; length <= 200; ++length) {
    std::string text(length, '\0');
    // The multiplier 31 is odd, so no byte value repeats within 256 positions: i = 8 gives 255 and
    // i = 9 wraps round to 30. A byte that is lost or misplaced therefore alters the input.
    for (size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>(i * 31 + 7);
    const std::string expected = OpenSslMd5(text);
    ASSERT_EQ(MD5::hexOf(text), expected) << length;
    ASSERT_EQ(Md5InPieces(text, 63), expected) << length;
    ASSERT_EQ(Md5InPieces(text, 65), expected) << length;
  }
}

TEST(Md5Test, AHasherStartsOverAfterEachDigestAndChecksRanges) {
  MD5 md5;
  md5.update(std::string("abc"));
  EXPECT_EQ(md5.digest().get_hex(), "900150983cd24fb0d6963f7d28e17f72");
  // No reset is called in between: digest() itself returns the hasher to its starting state. If
  // "abc" were still held, the next digest would not be that of "a" alone.
  md5.update(std::string("a"));
  EXPECT_EQ(md5.digest().get_hex(), "0cc175b9c0f1b6a831c399e269772661");
  const Bytes data(10);
  // 5 + 6 = 11 runs one byte past the 10 available.
  EXPECT_THROW(md5.update(data, 5, 6), IndexOutOfBoundsException);
  EXPECT_THROW(md5.update(data, -1, 1), IndexOutOfBoundsException);
  auto made = MD5::factory().create();
  EXPECT_EQ(made->get_chunkSize(), 64);
  // A hasher that was never fed gives the digest of the empty message.
  EXPECT_EQ(made->digest().get_hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HexTest, LowerCaseTwoDigitsPerByte) {
  // A byte below 0x10 keeps its leading zero, so 0x00 becomes "00" and the text is twice as long
  // as the data.
  EXPECT_EQ(Hash(Bytes{0x00, 0xFF}).get_hex(), "00ff");
  EXPECT_EQ(Hex::toUpperHex(Bytes{0x0a, 0xb1}), "0AB1");
  EXPECT_EQ(Hex::toLowerHex(Bytes{}), "");
}

TEST(Base64Test, DecodesGroups) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFu\r\nTWE=\n", "ManMa"},
      {"TQ==TWFu", "MMan"},  // a group after a padded one is still read
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const Case& c : cases) {
    // Line breaks between groups are skipped, so "TWFu\r\nTWE=\n" decodes as two groups. "+/+/"
    // holds the digits 62, 63, 62, 63, whose 24 bits regroup as fb ff bf.
    const Bytes got = Base64::decode(c.text);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.text;
  }
  // Padding has its own value, 64, one past the digits 0 to 63, so it can be told apart from
  // characters outside the alphabet, which give -1.
  EXPECT_EQ(Base64::reverse('='), 64);
  EXPECT_EQ(Base64::reverse('\n'), -1);
}

TEST(Base64Test, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64::encode(Bytes(plain.begin(), plain.end())), text) << text;
    const Bytes back = Base64::decode(text);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
}

TEST(Base64Test, RefusesCutGroupsAndForeignCharactersInsideAGroup) {
  EXPECT_THROW(Base64::decode("TWF"), IndexOutOfBoundsException);
  // One complete group before the cut does not help: the two characters left over still make the
  // call throw.
  EXPECT_THROW(Base64::decode("TWFuTQ"), IndexOutOfBoundsException);
  // A line break is accepted between groups but not within one, and padding is refused in the
  // second place of a group.
  EXPECT_THROW(Base64::decode("TW\nu"), IllegalArgumentException);
  EXPECT_THROW(Base64::decode("T=Fu"), IllegalArgumentException);
}

}  // namespace
