/*
 * Turns the slots' gestures, box heights and vote histories into one action number per slot.
 * ComputeSeqActions drives the rest: it updates the fist and open-hand bits, then the sequence
 * flags, and lets later results overwrite earlier ones. Heights and fist latches in slots_ carry
 * over between frames, so it must run once per frame; a second run on the same data would find no
 * growth and clear the event.
 */
#include <cstddef>

#include "orrery/Glint/modules/hand/src/gesture_events.h"

#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"

namespace glint {
namespace hand {
namespace {

bool IsSequenceGesture(int gesture) {
  return gesture == kGestureNamaste || gesture == kGestureSlide;
}

}  // namespace

void GestureEvents::SizeSlots(std::size_t count) {
  if (slots_.size() < count)
    slots_.resize(count);
  // A height of -1 means none is stored, so the first frame of a gesture has nothing to compare
  // with and raises no growth event.
  for (SlotState& state : slots_) {
    if (state.values.size() < static_cast<std::size_t>(kGestureClassCount))
      state.values.resize(kGestureClassCount, -1.0f);
    if (state.bits.size() < static_cast<std::size_t>(kGestureClassCount))
      state.bits.resize(kGestureClassCount, false);
  }
}

void GestureEvents::UpdateGestureEvent(float gain,
                                       int gesture,
                                       float size_ratio,
                                       const std::vector<GestureSlotView>& slots) {
  if (gesture < 0 || gesture >= kGestureClassCount)
    return;
  SizeSlots(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const GestureSlotView& slot = slots[k];
    SlotState& state = slots_[k];
    if (!slot.active) {
      state.bits[gesture] = false;
      state.fist_latch = false;
      state.values[gesture] = -1.0f;
      continue;
    }
    if (slot.gesture == gesture) {
      const float previous = state.values[gesture];
      const float current = slot.box.height;
      state.values[gesture] = current;
      // Heights of 100 then 120 give 1.2, above a gain of 1.15, and set the bit; 100 then 110
      // clears it. Testing the previous height first also avoids a division by zero.
      state.bits[gesture] = previous > 0 && current / previous > gain;
    } else {
      state.bits[gesture] = false;
      state.values[gesture] = -1.0f;
    }
    if (gesture != kGestureFist)
      continue;
    const bool big =
        slot.box.width > slot.columns * size_ratio || slot.box.height > slot.rows * size_ratio;
    // A growth bit set above survives only while the hand is big. The latch makes closeness a
    // one-time event: with 1000 columns and a ratio of 0.6, a box 650 wide sets the bit once, and
    // the next frame at the same size clears it. Shrinking, another gesture or a lost hand re-arms
    // the latch.
    if (!big || (slot.gesture != kGestureFist && slot.gesture != kGestureUnknown)) {
      state.fist_latch = false;
      state.bits[kGestureFist] = false;
    } else if (!state.fist_latch) {
      state.bits[kGestureFist] = true;
      state.fist_latch = true;
    }
  }
}

void GestureEvents::UpdateSeqAction(const std::vector<GestureSlotView>& slots) {
  SizeSlots(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const GestureSlotView& slot = slots[k];
    const std::vector<int>* history = slot.history;
    bool flag = false;
    if (slot.active && history && !history->empty()) {
      const std::size_t n = history->size();
      // Votes 5, 9 raise the flag; 9, 9 and 9, 31 do not, as both votes belong to the group. A
      // single vote of 9 counts as an onset.
      flag =
          IsSequenceGesture((*history)[n - 1]) && (n == 1 || !IsSequenceGesture((*history)[n - 2]));
    }
    slots_[k].sequence = flag;
  }
}

void GestureEvents::ComputeSeqActions(const std::vector<GestureSlotView>& slots,
                                      bool gestures_requested,
                                      std::vector<int32_t>* seq_actions) {
  seq_actions->assign(slots.size(), 0);
  UpdateGestureEvent(1.15f, kGestureFist, 0.6f, slots);
  for (std::size_t k = 0; k < slots.size(); ++k)
    (*seq_actions)[k] = slots[k].active && EventBit(static_cast<int>(k), kGestureFist) ? 1 : 0;
  UpdateGestureEvent(1.15f, kGestureHandOpen, 0.2f, slots);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].active && EventBit(static_cast<int>(k), kGestureHandOpen))
      (*seq_actions)[k] = 4;
  }
  if (!gestures_requested)
    return;
  UpdateSeqAction(slots);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!slots[k].active)
      (*seq_actions)[k] = 0;
    else if (SequenceFlag(static_cast<int>(k)))
      (*seq_actions)[k] = 2;
  }
}

void GestureEvents::Release() {
  slots_.clear();
}

bool GestureEvents::EventBit(int slot, int gesture) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size() || gesture < 0 ||
      static_cast<std::size_t>(gesture) >= slots_[slot].bits.size())
    return false;
  return slots_[slot].bits[gesture];
}

bool GestureEvents::SequenceFlag(int slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < slots_.size() && slots_[slot].sequence;
}

}  // namespace hand
}  // namespace glint
