// The hand result record: its fixed layout and the clearing that precedes every frame.
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/inc/hand_result.h"

namespace glint {
namespace hand {
namespace {

// The calling programs read these offsets from raw bytes.
static_assert(sizeof(HandResult) == 684, "record size");
static_assert(offsetof(OrreryHandInfo, seq_action) == 324, "seq_action offset");
static_assert(offsetof(HandResult, hand_count) == 680, "hand_count offset");
static_assert(offsetof(HandResult, entries[1]) == 340, "second entry offset");
static_assert(sizeof(OrreryHandInfo::segment) == 4, "mask field stays 32 bits");

TEST(HandResultTest, ClearKeepsSeqActionAndCount) {
  HandResult result;
  std::memset(&result, 0xAB, sizeof(result));
  result.entries[0].seq_action = 1;
  result.entries[1].seq_action = 4;
  result.hand_count = 2;

  ClearHandEntries(&result);

  const int32_t kept[] = {1, 4};
  for (int e = 0; e < kHandResultEntries; ++e) {
    const OrreryHandInfo& entry = result.entries[e];
    EXPECT_EQ(entry.seq_action, kept[e]);
    EXPECT_EQ(entry.action, kNoGestureAction);
    EXPECT_EQ(entry.segment, 0u);
    EXPECT_EQ(entry.segment_width, 0);
    EXPECT_EQ(entry.id, 0);
    EXPECT_EQ(entry.rect.right, 0);
    EXPECT_EQ(entry.score, 0.0f);
    // Every key point byte, padding included, is zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry.key_points);
    const size_t point_bytes = sizeof(entry.key_points) + sizeof(entry.key_points_extension);
    for (size_t i = 0; i < point_bytes; ++i)
      ASSERT_EQ(bytes[i], 0) << "entry " << e << " byte " << i;
  }
  EXPECT_EQ(result.hand_count, 2);
}

}  // namespace
}  // namespace hand
}  // namespace glint
