/*
 * Resets the result's hand entries and fills one entry from a tracked slot, copying only the parts
 * the flags ask for. ClearHandEntries has to run before FillHandEntry, which leaves fields that
 * were not requested untouched.
 */
#include "orrery/Glint/modules/hand/inc/hand_result.h"

#include <cstring>

namespace glint {
namespace hand {

void ClearHandEntries(HandResult* result) {
  for (OrreryHandInfo& entry : result->entries) {
    const int32_t seq_action = entry.seq_action;
    std::memset(&entry, 0, sizeof(entry));
    // Zero is itself a gesture class id, so a cleared entry needs this separate value.
    entry.action = kNoGestureAction;
    entry.seq_action = seq_action;
  }
}

void FillHandEntry(const HandSlotOutput& slot, int flags, OrreryHandInfo* entry) {
  entry->id = slot.id;
  entry->rect.left = static_cast<int32_t>(slot.x);
  entry->rect.top = static_cast<int32_t>(slot.y);
  // The sum is truncated, not the width: x 10.6 and width 20.6 give left 10 and right 31.
  entry->rect.right = static_cast<int32_t>(slot.x + slot.width);
  entry->rect.bottom = static_cast<int32_t>(slot.y + slot.height);
  entry->score = slot.score;
  entry->action = (flags & kHandFlagGesture) ? slot.gesture : kNoGestureAction;
  if ((flags & kHandFlagSegment) && slot.mask_width > 0 && slot.mask_height > 0) {
    entry->segment_width = slot.mask_width;
    entry->segment_height = slot.mask_height;
  }
  if ((flags & kHandFlagKeyPoints) && slot.key_points) {
    for (int k = 0; k < kHandKeyPointCount; ++k) {
      entry->key_points[k].x = slot.key_points[2 * k];
      entry->key_points[k].y = slot.key_points[2 * k + 1];
      entry->key_points[k].is_detect = 1;
    }
    entry->rot_angle = slot.rot_angle;
  }
}

}  // namespace hand
}  // namespace glint
