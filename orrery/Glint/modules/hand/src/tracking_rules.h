// The per-frame decisions of hand tracking that need no network: whether the detector runs,
// how a detector proposal seeds a free slot, and which of two overlapping hands is dropped.
// Used by HandSDK::Tracking on the worker thread; pure functions without state.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_TRACKING_RULES_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_TRACKING_RULES_H_

#include <vector>

#include "orrery/Glint/modules/hand/src/box_tracking.h"
#include "orrery/Glint/modules/utils/src/box_utils.h"

namespace glint {
namespace hand {

// What the decisions read of one hand slot.
struct TrackedSlot {
  bool active = false;
  BoxF box;  // final box of the frame
  // Frame size seen by the slot's tracker at its last box regression.
  int columns = 0;
  int rows = 0;
};

// True when the detector should run this frame: some slot is free and tracking does not
// already cover the frame (with two slots, one hand larger than 0.7 of the frame is taken to
// fill it).
bool ShouldDetect(const std::vector<TrackedSlot>& slots, int tracked);

// The previous box of a slot seeded from a detector proposal: truncated, corners below 1
// moved to 0, cut to the frame.
BoxI ProposalToBox(const BoxF& proposal, int columns, int rows);

// Of every two active slots whose final boxes overlap by more than 0.5 (RectIoU), the later
// one becomes inactive.
void RemoveDuplicateSlots(std::vector<TrackedSlot>* slots);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_TRACKING_RULES_H_
