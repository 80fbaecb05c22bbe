/*
 * Exercises aligned allocation, the buffer ownership and reuse rules of Blob, the size guard on
 * shapes, and the decoding of weight arrays held in memory. The decoding tests build a byte stream
 * by hand, wrap it in a cursor of pointer and length, and pick the encoding with set_weight_mode
 * before asking MemStore for the values. A decoded result is a pointer plus an element type: the
 * pointer may lie inside the stream itself, so the stream has to outlive it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orrery/nexel/blob.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {
namespace {

TEST(AlignedMallocTest, AlignedWithRoomForTheRawPointer) {
  std::vector<void*> blocks;
  // The blocks stay live together until the loop ends, so filling one to its full size would run
  // into its surroundings if the raw pointer had taken room from the caller's bytes.
  for (size_t size = 1; size < 200; size += 7) {
    void* p = AlignedMalloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  for (void* p : blocks)
    AlignedFree(p);
  AlignedFree(nullptr);
}

TEST(BlobTest, ReshapeKeepsTheLargerBufferAndZeroFills) {
  Blob blob;
  // 1 x 4 x 4 x 4 elements of 4 bytes give the 256 bytes expected as capacity; the slack comes on
  // top and is not part of Capacity().
  ASSERT_EQ(blob.Reshape(1, 4, 4, 4, 4, 0), 0);
  uint8_t* first = blob.Data();
  EXPECT_EQ(blob.Capacity(), 256);
  EXPECT_TRUE(blob.OwnsData());
  // Dirties the slack as well, so the later check can tell cleared bytes from bytes that merely
  // happened to be zero.
  std::memset(first, 0x11, 256 + kBlobSlack);
  // Shrinks to 2 x 2 x 2 x 4 = 32 bytes. The buffer and its capacity of 256 stay, so pointers
  // taken earlier remain valid across a smaller Reshape.
  ASSERT_EQ(blob.Reshape(1, 2, 2, 2, 4, 3), 0);
  EXPECT_EQ(blob.Data(), first);
  EXPECT_EQ(blob.Capacity(), 256);
  EXPECT_EQ(blob.ByteSize(), 32);
  EXPECT_EQ(blob.Fl(), 3);
  for (int i = 0; i < 32 + kBlobSlack; ++i)
    ASSERT_EQ(first[i], 0) << i;
  EXPECT_EQ(first[32 + kBlobSlack], 0x11);  // beyond the new size + slack: untouched
}

TEST(BlobTest, ReshapeOfAnArenaWindowAllocatesItsOwnBuffer) {
  std::vector<uint8_t> window(64, 0x5A);
  Blob blob;
  blob.SetShape(1, 1, 1, 4, 4, 0);
  blob.SetExternalData(window.data());
  EXPECT_FALSE(blob.OwnsData());
  // 32 elements of 4 bytes need 128 bytes while the blob was described as 16, so the borrowed
  // window cannot serve and the blob has to switch to memory of its own.
  ASSERT_EQ(blob.Reshape(1, 1, 1, 32, 4, 0), 0);
  EXPECT_NE(blob.Data(), window.data());
  EXPECT_TRUE(blob.OwnsData());
  // The zero fill must land in the new buffer; the window still belongs to the vector and keeps
  // its contents.
  EXPECT_EQ(window[0], 0x5A);
}

TEST(BlobTest, ConversionBufferIsKept) {
  Blob blob;
  blob.SetShape(1, 2, 3, 4, 4, 0);
  // The requested type differs from the stored type 4, which is the situation a conversion buffer
  // serves. The second call must hand back the same memory, not a fresh block.
  blob.SetRequestedType(2);
  uint8_t* a = blob.ConversionBuffer();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(blob.ConversionBuffer(), a);
}

TEST(ShapeFitsTest, RefusesNonPositiveAndOverflowingShapes) {
  EXPECT_TRUE(ShapeFits(1, 256, 352, 3, 4));
  EXPECT_FALSE(ShapeFits(0, 1, 1, 1, 4));
  EXPECT_FALSE(ShapeFits(1, -1, 1, 1, 4));
  // 65536 x 65536 x 4 is 2^34 bytes, beyond 32 bits. The next shape multiplies out to 2^92, which
  // would wrap even in 64 bits, so the guard cannot simply multiply and compare afterwards.
  EXPECT_FALSE(ShapeFits(1, 65536, 65536, 1, 4));
  EXPECT_FALSE(ShapeFits(1, 1 << 30, 1 << 30, 1 << 30, 4));
}

struct DecodeCase {
  const char* name;
  int mode;
  std::vector<uint8_t> bytes;
  int64_t count;
  int32_t elem;
  // Bytes the array takes up in the stream, including the 4-byte header in mode 'A'.
  int64_t weight_bytes;
  int32_t type;  // element type of the decoded values
  std::vector<double> values;
};

TEST(MemStoreTest, DecodesEveryEncoding) {
  // In mode 'A' the header holds the stored type and a signed fl, and a value is the integer times
  // 2^-fl: 0x80 with fl 7 is -128 / 128 = -1, and 3 with fl -2 is 12. In mode 'B' two 12-bit
  // numbers share three bytes, offset by 2047: 00 0F FF splits into 0x000 and 0xFFF, giving -2047
  // and 2048. A last unpaired value has one byte for its upper eight bits, so 0x80 reads as 0x800
  // - 2047 = 1.
  const DecodeCase cases[] = {
      {"A int8 fl 7", 'A', {1, 7, 0, 0, 0x80, 0x40}, 2, 1, 6, 4, {-1.0, 0.5}},
      {"A int16 fl -2", 'A', {2, 0xFE, 0, 0, 0x03, 0x00, 0xFF, 0xFF}, 2, 2, 8, 4, {12.0, -4.0}},
      {"A float", 'A', {4, 0, 0, 0, 0, 0, 0x80, 0x3F}, 1, 4, 8, 4, {1.0}},
      {"B pair extremes", 'B', {0x00, 0x0F, 0xFF}, 2, 2, 3, 2, {-2047, 2048}},
      {"B pair zeros", 'B', {0x7F, 0xF7, 0xFF}, 2, 2, 3, 2, {0, 0}},
      {"B odd count drops the low nibble", 'B', {0x7F, 0xF7, 0xFF, 0x80}, 3, 2, 4, 2, {0, 0, 1}},
      {"B int8 is raw", 'B', {0xFF, 0x02}, 2, 1, 2, 1, {-1, 2}},
      {"raw int16", 0, {0x10, 0x00, 0x00, 0x80}, 2, 2, 4, 2, {16, -32768}},
  };
  for (const DecodeCase& c : cases) {
    MemStore store;
    store.set_weight_mode(c.mode);
    WeightCursor cursor{c.bytes.data(), c.bytes.size()};
    EXPECT_EQ(store.WeightBytes(cursor, c.count, c.elem), c.weight_bytes) << c.name;
    Blob dst;
    DecodedWeights d = store.DecodeWeights(&dst, cursor, c.count, c.elem);
    ASSERT_NE(d.data, nullptr) << c.name;
    ASSERT_EQ(d.type, c.type) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i) {
      double got;
      if (d.type == 4) {
        float f;
        // Copied bytewise because the data can start at any offset of the stream, so a cast
        // pointer might be misaligned.
        std::memcpy(&f, d.data + 4 * i, 4);
        got = f;
      } else if (d.type == 2) {
        int16_t v;
        std::memcpy(&v, d.data + 2 * i, 2);
        got = v;
      } else {
        got = static_cast<int8_t>(d.data[i]);
      }
      EXPECT_EQ(got, c.values[i]) << c.name << " value " << i;
    }
  }
}

TEST(MemStoreTest, ModeAFloatPointsPastTheHeaderAndBRawReturnsSource) {
  MemStore store;
  store.set_weight_mode('A');
  std::vector<uint8_t> a = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Blob dst;
  // Values already stored as floats are not copied; the result points just behind the header.
  EXPECT_EQ(store.DecodeWeights(&dst, {a.data(), a.size()}, 2, 4).data, a.data() + 4);
  EXPECT_EQ(store.WeightBytes({a.data(), a.size()}, 2, 4), 4 + 4 * 2);
  store.set_weight_mode('B');
  // The same 12 bytes now hold three floats, because mode 'B' has no header to skip.
  EXPECT_EQ(store.DecodeWeights(&dst, {a.data(), a.size()}, 3, 4).data, a.data());
  EXPECT_EQ(store.WeightBytes({a.data(), a.size()}, 3, 4), 12);
}

// A null data pointer is the refusal. The cursor's length is the limit, so the count and element
// size given by the caller must be checked against it before a byte is read.
TEST(MemStoreTest, RefusesArraysBeyondTheStream) {
  struct Case {
    int mode;
    std::vector<uint8_t> bytes;
    int64_t count;
    int32_t elem;
  } cases[] = {
      {0, {1, 2, 3}, 1, 4},                // raw float needs 4 bytes
      {'A', {1, 0, 0}, 1, 1},              // header cut short
      {'A', {2, 0, 0, 0, 1}, 1, 2},        // one int16 needs 2 bytes
      {'A', {3, 0, 0, 0, 1, 2, 3}, 1, 1},  // stored type 3 does not exist
      {'B', {1, 2}, 2, 2},                 // a pair needs 3 bytes
  };
  for (const Case& c : cases) {
    MemStore store;
    store.set_weight_mode(c.mode);
    Blob dst;
    EXPECT_EQ(store.DecodeWeights(&dst, {c.bytes.data(), c.bytes.size()}, c.count, c.elem).data,
              nullptr);
  }
}

}  // namespace
}  // namespace nexel
