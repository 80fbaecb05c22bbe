/*
 * Slot decisions for one frame, made from the caller's data alone: whether to run the detector,
 * which box a proposal gives, and which overlapping slot to switch off.
 */
#include "orrery/Glint/modules/hand/src/tracking_rules.h"

#include <algorithm>
#include <cstddef>

namespace glint {
namespace hand {

bool ShouldDetect(const std::vector<TrackedSlot>& slots, int tracked) {
  const int n = static_cast<int>(slots.size());
  if (tracked >= n)
    return false;
  if (n == 1 || tracked == 0)
    return tracked == 0;
  if (tracked >= 2)
    return false;
  for (const TrackedSlot& slot : slots) {
    // One hand is tracked and a slot is free: in a 640-column frame a box wider than 448 still
    // stops detection.
    if (slot.active && (slot.box.width > 0.7f * slot.columns || slot.box.height > 0.7f * slot.rows))
      return false;
  }
  return true;
}

BoxI ProposalToBox(const BoxF& proposal, int columns, int rows) {
  int x = static_cast<int>(proposal.x);
  int y = static_cast<int>(proposal.y);
  if (x < 1)
    x = 0;
  if (y < 1)
    y = 0;
  return {x, y, std::min(static_cast<int>(proposal.width), columns - x),
          std::min(static_cast<int>(proposal.height), rows - y)};
}

void RemoveDuplicateSlots(std::vector<TrackedSlot>* slots) {
  std::vector<TrackedSlot>& s = *slots;
  for (size_t i = 0; i < s.size(); ++i) {
    for (size_t j = i + 1; j < s.size(); ++j) {
      // Testing both flags again keeps a dropped slot from dropping others: if 0 removes 1, slot 2
      // survives unless it overlaps 0 itself.
      if (s[i].active && s[j].active && RectIoU(s[i].box, s[j].box) > 0.5f)
        s[j].active = false;
    }
  }
}

}  // namespace hand
}  // namespace glint
