// Model files and description scrambling.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/private_utils/src/hand_nets.h"
#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"
#include "orrery/Glint/modules/private_utils/src/net_description.h"

namespace glint {
namespace {

// The four bytes are written lowest first by shifting, so the layout does not depend on the host's
// byte order: 5 becomes 5, 0, 0, 0.
std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Joins the parts in the order given, with nothing between them. The cases below use it to lay out
// a file as type, version text, then a length and that many bytes for each network.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Only the characters are copied, without a length or a closing zero, so in a built file the first
// network's length follows directly after the last version character.
std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Writes the bytes to a new file and returns its name; removing the file is left to the caller. An
// empty vector still produces a file, of length zero.
std::string WriteTemp(const std::vector<uint8_t>& bytes) {
  // This has to be a writable array, because mkstemp replaces the X characters in place and the
  // finished name is returned from it.
  char path[] = "/tmp/glint_model_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  if (!bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes, so the file is complete before a test opens it by name; it
  // also closes the descriptor that fdopen took over.
  std::fclose(f);
  return path;
}

// Each case loads one file into a fresh object sized for two networks. The first case ends in a
// spare byte after the second network and still loads with 0. A load that fails midway is not
// rolled back: with the second network cut short the result is -13, yet network 0 keeps its 5
// bytes.
TEST(MultiNetResTest, LoadFileCodes) {
  const std::string v = "vx_hand_box_reg_v8.0";
  const std::vector<uint8_t> net_a = {1, 2, 3, 4, 5};
  // A file too short to hold the type reads as type -1.
  const std::string no_type = "res type is [unkown_res_type], but you need a [MultiNet] res.\n";
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int expected;
    int32_t first_size;  // size of network 0 afterwards
    std::string log;     // a text standard error must hold
  } cases[] = {
      {"two networks", Cat({U32(1), Text(v), U32(5), net_a, U32(2), {9, 9}, {7}}), 0, 5, ""},
      {"type 0", Cat({U32(0), Text(v), U32(5), net_a}), -13, 0,
       "res type is [BaseNetRes], but you need a [MultiNet] res.\n"},
      {"version one byte off", Cat({U32(1), Text("vx_hand_box_reg_v8.1"), U32(5), net_a}), -13, 0,
       "res file version [vx_hand_box_reg_v8.0] is required!!!\n"},
      {"second network truncated", Cat({U32(1), Text(v), U32(5), net_a, U32(4), {9, 9}}), -13, 5,
       ""},
      {"length 0", Cat({U32(1), Text(v), U32(0)}), -13, 0, ""},
      {"huge length", Cat({U32(1), Text(v), U32(0xFFFFFFFEu), net_a}), -13, 0, ""},
      {"type cut short", {1, 0}, -13, 0, no_type},
      {"empty file", {}, -13, 0, no_type},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteTemp(c.file);
    MultiNetRes res;
    ASSERT_EQ(res.Init(2), 0);
    // Capturing has to surround the load alone; GetCapturedStderr both ends the capture and
    // returns the text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(res.LoadFile(path.c_str(), v.c_str()), c.expected);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.net_size(0), c.first_size);
    if (c.first_size) {
      EXPECT_EQ(std::vector<uint8_t>(res.net_data(0), res.net_data(0) + 5), net_a);
    }
    // An empty log in a case means that standard error is not checked, not that it has to be
    // silent.
    if (!c.log.empty()) {
      EXPECT_NE(log.find("GLINT_E_LOG " + c.log), std::string::npos) << log;
    }
    std::remove(path.c_str());
  }
}

// The last two calls name the same missing file, but the 256-character version gives -1 instead of
// -4, so the version's length is judged before a failure to open is reported.
TEST(MultiNetResTest, LoadFileArgumentCodes) {
  MultiNetRes res;
  ASSERT_EQ(res.Init(1), 0);
  EXPECT_EQ(res.LoadFile(nullptr, "v"), -3);
  EXPECT_EQ(res.LoadFile("/nonexistent/x.model", "v"), -4);
  EXPECT_EQ(res.LoadFile("/nonexistent/x.model", std::string(256, 'v').c_str()), -1);
}

// ParseNets takes the network part alone, so a buffer starts with the first length, without type
// or version. In the wrapping case the second block's data starts at offset 9 of 11 bytes; 9 +
// 0xFFFFFFFD is 6 in 32 bits, which would pass a plain end check, so the bound must hold without
// wrapping.
TEST(MultiNetResTest, ParseNetsCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> buffer;
    int expected;
    int32_t second_size;
  } cases[] = {
      {"three bytes", {1, 0, 0}, -19, 0},
      {"two networks", Cat({U32(1), {7}, U32(2), {8, 9}}), 0, 2},
      {"second block short", Cat({U32(1), {7}, U32(3), {8, 9}}), -19, 0},
      {"length that wraps in 32 bits", Cat({U32(1), {7}, U32(0xFFFFFFFDu), {8, 9}}), -19, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MultiNetRes res;
    ASSERT_EQ(res.Init(2), 0);
    EXPECT_EQ(res.ParseNets(c.buffer.data(), c.buffer.size()), c.expected);
    EXPECT_EQ(res.net_size(1), c.second_size);
  }
  MultiNetRes res;
  ASSERT_EQ(res.Init(1), 0);
  EXPECT_EQ(res.ParseNets(nullptr, 4), -4);
}

TEST(MultiNetResTest, WriteNetsWritesTheNetworkPartBack) {
  const auto part = Cat({U32(3), {1, 2, 3}, U32(1), {4}});
  MultiNetRes res;
  ASSERT_EQ(res.Init(2), 0);
  ASSERT_EQ(res.ParseNets(part.data(), part.size()), 0);
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(res.WriteNets(f), 0);
  // open_memstream brings data and size up to date on a flush or close, so the stream is closed
  // before they are read. The buffer belongs to the caller and is freed below.
  std::fclose(f);
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), part);
  std::free(data);
  EXPECT_EQ(res.WriteNets(nullptr), -4);
}

// The spelling of the fallback name counts: the same text is expected inside the log line that
// LoadFileCodes looks for.
TEST(MultiNetResTest, ResTypeNames) {
  EXPECT_EQ(ResTypeName(0), "BaseNetRes");
  EXPECT_EQ(ResTypeName(1), "MultiNet");
  EXPECT_EQ(ResTypeName(11), "Face3dmm");
  EXPECT_EQ(ResTypeName(5), "unkown_res_type");
}

TEST(NetDescriptionTest, DescramblesFixedCases) {
  EXPECT_EQ(DescrambleNetDescription("", "k"), "");
  // 65 at position 0 with key "A" (65): mask 0 + 65, 65 ^ 65 = 0.
  EXPECT_EQ(DescrambleNetDescription(" 65*", "A"), std::string(1, '\0'));
  // 'a' (97) at position 1 with key "AB": mask 1 + 66 = 67, 97 ^ 67 = 34.
  EXPECT_EQ(DescrambleNetDescription("Aa", "AB"), std::string("\0\"", 2));
  // An escape that never closes is not a description.
  EXPECT_EQ(DescrambleNetDescription("ab 12", "key"), "");
  EXPECT_EQ(DescrambleNetDescription("ab", ""), "");
}

// The fixed seed makes all 200 rounds repeatable. Texts have 0 to 299 bytes of any value, zeros
// included; keys have 1 to 24 characters from 33 to 126, so a key is neither empty nor holds a
// space.
TEST(NetDescriptionTest, ScrambleRoundTripsRandomTextsAndKeys) {
  std::mt19937 rng(35);
  for (int round = 0; round < 200; ++round) {
    std::string text(rng() % 300, '\0'), key(1 + rng() % 24, '\0');
    for (char& c : text)
      c = static_cast<char>(rng());  // every byte value, escapes included
    for (char& c : key)
      c = static_cast<char>(33 + rng() % 94);
    const std::string scrambled = ScrambleNetDescription(text, key);
    // Scrambled text has to stay printable and free of quotes and backslashes, so that it can
    // stand in a string literal without further escaping.
    for (char c : scrambled)
      ASSERT_TRUE(c >= ' ' && c <= '~' && c != '"' && c != '\\');
    ASSERT_EQ(DescrambleNetDescription(scrambled, key), text);
  }
}

TEST(NetDescriptionTest, FormatCharsWritesTheCodes) {
  // The x filling shows that the third code is really stored as the terminator: without it the
  // buffer would read "hixxxxx".
  char buffer[8] = "xxxxxxx";
  FormatChars(buffer, 104, 105, 0);
  EXPECT_STREQ(buffer, "hi");
}

TEST(NetDescriptionTest, CompiledDescriptionsDescramble) {
  for (HandNet net : {HandNet::kDet, HandNet::kBoxRegA, HandNet::kBoxRegB, HandNet::kGesture,
                      HandNet::kKeypoint, HandNet::kSeg}) {
    const std::string text = HandNetDescription(net);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The space before and the newline after make the name match only as the last word of a line,
    // so a longer name that merely contains it does not count.
    for (const std::string& name : HandNetOutputs(net))
      EXPECT_NE(text.find(" " + name + "\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace glint
