// The record in which one frame's hand detection leaves the vision library. HS_DoPredict
// fills it; orrery_hand_detect copies it whole into a caller-owned buffer; the two calling
// programs read it field by field. It crosses library and process boundaries as raw bytes,
// so its layout is fixed at 684 bytes (32-bit x86 little-endian, natural alignment) and is
// checked below. The mask pointer of the 32-bit layout is stored as a 32-bit 0: orrery never
// asks for masks, and tests reach masks through the SDK instead.
#ifndef ORRERY_GLINT_MODULES_HAND_INC_HAND_RESULT_H_
#define ORRERY_GLINT_MODULES_HAND_INC_HAND_RESULT_H_

#include <cstddef>
#include <cstdint>

namespace glint {
namespace hand {

constexpr int kHandKeyPointCount = 22;
constexpr int kHandExtensionPointCount = 2;
constexpr int kHandResultEntries = 2;
// `action` when gestures were not requested.
constexpr int32_t kNoGestureAction = 99;

struct HandKeyPoint {
  float x;
  float y;
  uint8_t is_detect;  // 1 when the point was predicted for this hand
  uint8_t padding[3];
};

// Box in frame pixels; right and bottom are one past the last column and row.
struct HandRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct OrreryHandInfo {
  int32_t id;
  HandRect rect;
  int32_t action;
  float rot_angle;
  float score;
  float rot_angle_bothhand;
  HandKeyPoint key_points[kHandKeyPointCount];
  HandKeyPoint key_points_extension[kHandExtensionPointCount];
  int32_t seq_action;
  uint32_t segment;  // always 0: no mask crosses the library boundary
  int32_t segment_width;
  int32_t segment_height;
};

struct HandResult {
  OrreryHandInfo entries[kHandResultEntries];
  int32_t hand_count;
};

static_assert(sizeof(HandKeyPoint) == 12, "key point layout");
static_assert(sizeof(OrreryHandInfo) == 340, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, rot_angle) == 24, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, key_points) == 36, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, key_points_extension) == 300, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, seq_action) == 324, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, segment) == 328, "hand entry layout");
static_assert(offsetof(OrreryHandInfo, segment_height) == 336, "hand entry layout");
static_assert(sizeof(HandResult) == 684, "hand result layout");
static_assert(offsetof(HandResult, hand_count) == 680, "hand result layout");

// Clears every field of both entries except seq_action: zeros, action 99, no mask.
void ClearHandEntries(HandResult* result);

// One tracked hand as the SDK keeps it after a frame.
struct HandSlotOutput {
  int32_t id = 0;
  float x = 0, y = 0, width = 0, height = 0;  // final box
  float score = 0;
  int32_t gesture = 0;
  float rot_angle = 0;
  const float* key_points = nullptr;  // 22 x, y pairs, or null when the slot has none
  int32_t mask_width = 0;             // frame-sized mask of the slot, 0 without one
  int32_t mask_height = 0;
};

// Model bits that also select the stages of a frame.
constexpr int kHandFlagGesture = 4;
constexpr int kHandFlagKeyPoints = 8;
constexpr int kHandFlagSegment = 16;

// Writes one slot into a cleared entry: the box truncated toward zero, the gesture only with
// the gesture flag (else 99), key points with is_detect 1 and the angle only with the
// key-point flag and 22 points, the mask size only with the segmentation flag.
void FillHandEntry(const HandSlotOutput& slot, int flags, OrreryHandInfo* entry);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_INC_HAND_RESULT_H_
