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
// Two entries of 340 bytes put the count at 680, and its 4 bytes complete the 684.
static_assert(offsetof(HandResult, hand_count) == 680, "hand_count offset");
static_assert(offsetof(HandResult, entries[1]) == 340, "second entry offset");
static_assert(sizeof(OrreryHandInfo::segment) == 4, "mask field stays 32 bits");

TEST(HandResultTest, ClearKeepsSeqActionAndCount) {
  HandResult result;
  // A nonzero fill exposes any checked field that the clearing skips; the values that must survive
  // are set after it.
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
    // The byte run starts at key_points and covers both arrays, which relies on
    // key_points_extension following directly.
    const size_t point_bytes = sizeof(entry.key_points) + sizeof(entry.key_points_extension);
    for (size_t i = 0; i < point_bytes; ++i)
      ASSERT_EQ(bytes[i], 0) << "entry " << e << " byte " << i;
  }
  EXPECT_EQ(result.hand_count, 2);
}

TEST(HandResultTest, FillHandEntryByFlags) {
  float points[2 * kHandKeyPointCount];
  for (int i = 0; i < 2 * kHandKeyPointCount; ++i)
    points[i] = 1.5f * i;
  HandSlotOutput slot;
  slot.id = 3;
  slot.x = 10.9f;
  slot.y = -0.5f;
  slot.width = 50.6f;
  slot.height = 40.2f;
  slot.score = 0.93f;
  slot.gesture = 11;
  slot.rot_angle = 12.5f;
  slot.key_points = points;
  slot.mask_width = 640;
  slot.mask_height = 480;
  // Flag 4 adds the gesture, 8 the key points with the rotation angle, and 16 the mask size. Flags
  // 15 without points must still deliver the gesture while leaving points and angle cleared.
  struct Case {
    int flags;
    bool with_points;
    int32_t action;
    bool with_points_out;
    int32_t mask_width;
  } cases[] = {
      {3, true, kNoGestureAction, false, 0},
      {7, true, 11, false, 0},
      {11, true, kNoGestureAction, true, 0},
      {15, false, 11, false, 0},  // key points requested, none held
      {31, true, 11, true, 640},
  };
  for (const Case& c : cases) {
    HandResult result;
    std::memset(&result, 0x5A, sizeof(result));
    // Clearing first gives the fields that FillHandEntry leaves alone their expected values: zero,
    // or kNoGestureAction for the action.
    ClearHandEntries(&result);
    // Each case changes its own copy; otherwise the null pointer set for flags 15 would carry over
    // into the case with flags 31.
    HandSlotOutput s = slot;
    if (!c.with_points)
      s.key_points = nullptr;
    OrreryHandInfo& entry = result.entries[0];
    FillHandEntry(s, c.flags, &entry);
    EXPECT_EQ(entry.id, 3);
    // Truncation toward zero: 10.9 -> 10, -0.5 -> 0, 61.5 -> 61, 39.7 -> 39.
    EXPECT_EQ(entry.rect.left, 10);
    EXPECT_EQ(entry.rect.top, 0);
    // The sum is truncated, not its parts: 10.9 + 50.6 = 61.5 gives 61, whereas 10 + 50 would give
    // 60. Likewise the bottom is 39, not 0 + 40.
    EXPECT_EQ(entry.rect.right, 61);
    EXPECT_EQ(entry.rect.bottom, 39);
    EXPECT_FLOAT_EQ(entry.score, 0.93f);
    EXPECT_EQ(entry.action, c.action) << c.flags;
    EXPECT_EQ(entry.key_points[21].is_detect, c.with_points_out ? 1 : 0) << c.flags;
    // The points are x, y pairs, so the y of point 21 is value 2 x 21 + 1 = 43, which holds 64.5.
    EXPECT_FLOAT_EQ(entry.key_points[21].y, c.with_points_out ? 1.5f * 43 : 0.0f) << c.flags;
    EXPECT_FLOAT_EQ(entry.rot_angle, c.with_points_out ? 12.5f : 0.0f) << c.flags;
    EXPECT_EQ(entry.segment_width, c.mask_width) << c.flags;
    // Stays zero even with flags 31: the entry reports the mask's size but no reference to its
    // pixels.
    EXPECT_EQ(entry.segment, 0u);
  }
}

}  // namespace
}  // namespace hand
}  // namespace glint
