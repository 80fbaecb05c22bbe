/*
 * Checks an MD5 hasher against known digests, feeding it the same bytes as one buffer, in small
 * pieces and through a stream, since the split must not change the result. A hasher accumulates
 * state over its Update calls, so every way of feeding gets a fresh one. The later tests cover
 * input lengths around the block size, repeated digests, restarting, and streams that hold nothing
 * or failed to open.
 */
#include "base/girder/md5_hasher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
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

TEST(Md5HasherTest, MatchesRfc1321VectorsWholeAndInPieces) {
  for (const Vector& v : kRfc1321) {
    std::string input = v.input;
    Md5Hasher whole;
    whole.Update(input.data(), input.size());
    EXPECT_EQ(whole.HexDigest(), v.digest) << input;

    Md5Hasher pieces;
    // Pieces of 7 never line up with the 64-byte block: the 80-byte vector goes in as 11 pieces of
    // 7 and one of 3. The empty vector makes no Update call at all.
    for (size_t i = 0; i < input.size(); i += 7)
      pieces.Update(input.data() + i, std::min<size_t>(7, input.size() - i));
    EXPECT_EQ(pieces.HexDigest(), v.digest) << input;

    std::istringstream stream(input);
    Md5Hasher streamed;
    streamed.Update(stream);
    EXPECT_EQ(streamed.HexDigest(), v.digest) << input;
  }
}

TEST(Md5HasherTest, BlockBoundariesAndLongInput) {
  // 55, 56, 63, 64, 65 bytes straddle the padding cases; 1 MB of 'a' the 1024-byte reads.
  struct Case {
    // MD5 pads with one byte and an 8-byte length: 55 + 1 + 8 fills a 64-byte block exactly, while
    // 56 needs a second block.
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
      {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases) {
    std::string input(c.length, 'a');
    std::istringstream stream(input);
    Md5Hasher hasher;
    hasher.Update(stream);
    EXPECT_EQ(hasher.HexDigest(), c.digest) << c.length;
  }
}

TEST(Md5HasherTest, DigestIsStableAndReInitRestarts) {
  Md5Hasher hasher;
  hasher.Update("abc", 3);
  std::string first = hasher.HexDigest();
  // Asking twice must give the same text, so finishing the digest may not disturb what a second
  // call sees.
  EXPECT_EQ(hasher.HexDigest(), first);
  hasher.Init();
  EXPECT_EQ(hasher.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5HasherTest, EmptyFileAndFailedStream) {
  testsupport::TempDir dir;
  std::string path = dir.WriteFile("empty.bin", "");
  std::ifstream empty(path, std::ios::binary);
  Md5Hasher hasher;
  hasher.Update(empty);
  EXPECT_EQ(hasher.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  // Update is expected to close the file stream it was given.
  EXPECT_FALSE(empty.is_open());

  std::ifstream missing(dir.Path("missing.bin"), std::ios::binary);
  Md5Hasher untouched;
  untouched.Update("x", 1);
  untouched.Update(missing);
  // This is the digest of "x" alone: a stream that failed to open adds nothing and does not reset
  // earlier input.
  EXPECT_EQ(untouched.HexDigest(), "9dd4e461268c8034f5c8564e155c67a6");
}

}  // namespace
