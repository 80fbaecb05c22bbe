// Per-frame gesture events of the hand slots: a fist that grows or comes close to the camera
// (1), an open hand pushed towards the camera (4), and the onset of "namaste" or "slide" in
// the gesture history (2). HandSDK keeps one GestureEvents and runs ComputeSeqActions after
// tracking, before it writes the result record. Worker thread only; no locks.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_EVENTS_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orrery/Glint/modules/utils/src/box_utils.h"

namespace glint {
namespace hand {

// What the events read of one hand slot after tracking.
struct GestureSlotView {
  bool active = false;
  int gesture = 0;
  BoxF box;
  // Frame size seen by the slot's tracker at its last box regression.
  int columns = 0;
  int rows = 0;
  const std::vector<int>* history = nullptr;  // fast gesture votes, oldest first
};

class GestureEvents {
 public:
  // Bit `gesture` of every slot: set when the slot holds that gesture and its box height grew
  // by more than `gain` since the previous frame. For the fist also: set once when a fist or
  // unknown hand becomes bigger than `size_ratio` of the frame in either direction.
  void UpdateGestureEvent(float gain,
                          int gesture,
                          float size_ratio,
                          const std::vector<GestureSlotView>& slots);
  // The sequence flag of every slot: set when the history's last vote is "namaste" or
  // "slide" and the vote before it (if any) is neither.
  void UpdateSeqAction(const std::vector<GestureSlotView>& slots);

  // Runs the events in the record's order and gives each slot's seq_action: 1 fist event,
  // 4 open-hand push, 2 sequence onset (only when gestures were requested), 0 none; later
  // ones win.
  void ComputeSeqActions(const std::vector<GestureSlotView>& slots,
                         bool gestures_requested,
                         std::vector<int32_t>* seq_actions);

  // Empties the values, bits, latches and sequence flags of every slot.
  void Release();

  bool EventBit(int slot, int gesture) const;
  bool SequenceFlag(int slot) const;

 private:
  struct SlotState {
    std::vector<float> values;
    std::vector<bool> bits;
    bool fist_latch = false;
    bool sequence = false;
  };
  void SizeSlots(std::size_t count);

  std::vector<SlotState> slots_;
};

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_EVENTS_H_
