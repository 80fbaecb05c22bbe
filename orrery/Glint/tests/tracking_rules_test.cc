// Tracking decisions: when the detector runs, seeding a slot from a proposal, duplicates.
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/src/tracking_rules.h"

namespace glint {
namespace hand {
namespace {

// The corner and the 640 x 480 frame stay fixed, since the detection cases vary only activity and
// box size.
TrackedSlot Slot(bool active, float width, float height) {
  return {active, {10, 10, width, height}, 640, 480};
}

// With nothing tracked the detector runs. With one hand in two slots it runs only while the hand
// is small: the limits are 0.7 of the frame, 448 wide and 336 high. Passing either one is enough
// to stop it, as 449 x 50 and 50 x 337 show, while exactly 448 x 336 still detects.
TEST(TrackingRulesTest, ShouldDetect) {
  struct Case {
    const char* name;
    std::vector<TrackedSlot> slots;
    int tracked;
    bool expected;
  } cases[] = {
      {"one slot, nothing tracked", {Slot(false, 0, 0)}, 0, true},
      {"one slot, a hand tracked", {Slot(true, 50, 50)}, 1, false},
      {"two slots, none tracked", {Slot(false, 0, 0), Slot(false, 0, 0)}, 0, true},
      {"two slots, one small hand", {Slot(true, 50, 50), Slot(false, 0, 0)}, 1, true},
      {"two slots, one wide hand", {Slot(true, 449, 50), Slot(false, 0, 0)}, 1, false},
      {"two slots, one tall hand", {Slot(true, 50, 337), Slot(false, 0, 0)}, 1, false},
      {"two slots, 0.7 exactly", {Slot(true, 448, 336), Slot(false, 0, 0)}, 1, true},
      {"two slots, both tracked", {Slot(true, 50, 50), Slot(true, 50, 50)}, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldDetect(c.slots, c.tracked), c.expected) << c.name;
}

// Fractions are dropped, not rounded: 60.9 becomes 60. A negative corner moves to 0 without
// shortening the box, so y = -3 keeps height 40, whereas the far edges do cut: 640 - 600 leaves 40
// and 480 - 450 leaves 30.
TEST(TrackingRulesTest, ProposalToBox) {
  struct Case {
    BoxF proposal;
    BoxI expected;
  } cases[] = {
      {{100.7f, 50.2f, 60.9f, 40.5f}, {100, 50, 60, 40}},
      {{0.9f, -3.0f, 60, 40}, {0, 0, 60, 40}},
      {{600, 450, 100, 100}, {600, 450, 40, 30}},  // cut to the frame
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProposalToBox(c.proposal, 640, 480), c.expected) << c.proposal.x;
}

// For a shift of 33 the overlap is 67 x 100 = 6700 and the union 20000 - 6700 = 13300; for 34 it
// is 6600 over 13400. The two cases thus bracket a limit of one half.
TEST(TrackingRulesTest, RemoveDuplicateSlotsKeepsTheLowerSlot) {
  // With +1 pixel sizes, 100 x 100 boxes shifted by 33 overlap by 0.504, by 34 by 0.493.
  struct Case {
    float shift;
    bool second_active;
  } cases[] = {{33, false}, {34, true}};
  for (const Case& c : cases) {
    std::vector<TrackedSlot> slots = {{true, {0, 0, 99, 99}, 640, 480},
                                      {true, {c.shift, 0, 99, 99}, 640, 480}};
    RemoveDuplicateSlots(&slots);
    EXPECT_TRUE(slots[0].active);
    EXPECT_EQ(slots[1].active, c.second_active) << c.shift;
  }
  // An inactive slot removes nothing.
  std::vector<TrackedSlot> slots = {{false, {0, 0, 99, 99}, 640, 480},
                                    {true, {0, 0, 99, 99}, 640, 480}};
  // The boxes coincide, so only the first slot's inactive state keeps the second one alive.
  RemoveDuplicateSlots(&slots);
  EXPECT_TRUE(slots[1].active);
}

}  // namespace
}  // namespace hand
}  // namespace glint
