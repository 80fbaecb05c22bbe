// Gesture smoothing per hand and the per-frame gesture events.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/src/gesture_events.h"
#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"

namespace glint {
namespace hand {
namespace {

// One network output of 45 classes with the given {class, probability} pairs.
std::vector<float> Prob(std::initializer_list<std::pair<int, float>> values) {
  std::vector<float> prob(kGestureClassCount, 0.0f);
  for (const auto& v : values)
    prob[v.first] = v.second;
  return prob;
}

TEST(GestureSmoothingTest, SequencesOfFrames) {
  using Frame = std::vector<float>;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<int> gestures;
    std::vector<int> history;
  } cases[] = {
      // The slow average of the fist falls 1.0, 0.7, 0.49, 0.343, 0.24: a repeated fist needs
      // only 0.3, so it is held at about 0.35 and lost below 0.3.
      {"fist held until below 0.3",
       {Prob({{11, 1.0f}}), Prob({}), Prob({}), Prob({}), Prob({})},
       {11, 11, 11, 11, 19},
       {11, 11, 11, 11, 11}},
      // A new gesture must reach 0.8 in the slow average (0.51, 0.657, 0.76, 0.832) while the
      // fast votes follow at once.
      {"switch needs 0.8",
       {Prob({{11, 1.0f}}), Prob({{14, 1.0f}}), Prob({{14, 1.0f}}), Prob({{14, 1.0f}}),
        Prob({{14, 1.0f}}), Prob({{14, 1.0f}})},
       {11, 11, 19, 19, 19, 14},
       {11, 14, 14, 14, 14, 14}},
      {"first frame needs 0.8", {Prob({{5, 0.79f}})}, {19}, {5}},
      {"first frame at 0.8", {Prob({{5, 0.8f}})}, {5}, {5}},
      // Classes 34 to 44 are not enabled: their probabilities count as "unknown".
      {"ids 34 to 44 fold into unknown", {Prob({{34, 0.5f}, {44, 0.45f}, {3, 0.05f}})}, {19}, {19}},
      {"folded mass outweighs an enabled class",
       {Prob({{40, 0.3f}, {41, 0.3f}, {9, 0.4f}})},
       {19},
       {19}},
  };
  const std::set<int> enabled = DefaultEnabledGestures();
  for (const Case& c : cases) {
    GestureSmoothing smoothing;
    std::vector<int> history;
    std::vector<int> gestures;
    for (const Frame& frame : c.frames)
      gestures.push_back(
          smoothing.Update(frame.data(), static_cast<int>(frame.size()), enabled, 0.7f, &history));
    EXPECT_EQ(gestures, c.gestures) << c.name;
    EXPECT_EQ(history, c.history) << c.name;
  }
}

TEST(GestureSmoothingTest, LostHandAndShortOutputs) {
  const std::set<int> enabled = DefaultEnabledGestures();
  GestureSmoothing smoothing;
  std::vector<int> history;
  std::vector<float> fist = Prob({{11, 1.0f}});
  ASSERT_EQ(smoothing.Update(fist.data(), kGestureClassCount, enabled, 0.7f, &history), 11);
  // A lost hand zeroes the averages but keeps the previous gesture: a repeated fist at
  // 0.3 x 1.0 = 0.3 is held.
  smoothing.ZeroProbabilities();
  EXPECT_EQ(smoothing.slow().size(), static_cast<size_t>(kGestureClassCount));
  EXPECT_EQ(smoothing.Update(fist.data(), kGestureClassCount, enabled, 0.7f, &history), 11);
  // An output without an "unknown" class gives "unknown" and changes nothing.
  EXPECT_EQ(smoothing.Update(fist.data(), 19, enabled, 0.7f, &history), kGestureUnknown);
  EXPECT_EQ(history.size(), 2u);
  smoothing.Reset();
  EXPECT_EQ(smoothing.previous_gesture(), -1);
  EXPECT_TRUE(smoothing.slow().empty());

  std::vector<int> long_history = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  TrimGestureHistory(&long_history);
  EXPECT_EQ(long_history, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// One frame of slot 0 as the events see it; the frame is 640 x 480.
struct EventFrame {
  bool active;
  int gesture;
  float width;
  float height;
  std::vector<int> history;
  bool gestures_requested;
  int32_t expected;
};

EventFrame Hand(int gesture, float width, float height, int32_t expected) {
  return {true, gesture, width, height, {}, true, expected};
}

TEST(GestureEventsTest, SeqActionPerFrame) {
  const EventFrame kGone = {false, 0, 0, 0, {}, true, 0};
  struct Case {
    const char* name;
    std::vector<EventFrame> frames;
  } cases[] = {
      // Growth counts for a fist only while it is big (wider than 0.6 x 640 or taller than
      // 0.6 x 480): the first big frame fires by itself, later ones by growth above 1.15.
      {"big fist grows 100 to 116", {Hand(11, 400, 100, 1), Hand(11, 400, 116, 1)}},
      {"big fist grows 100 to 115", {Hand(11, 400, 100, 1), Hand(11, 400, 115, 0)}},
      {"small fist growth is no event", {Hand(11, 50, 100, 0), Hand(11, 50, 116, 0)}},
      {"open hand grows 100 to 116", {Hand(5, 50, 100, 0), Hand(5, 50, 116, 4)}},
      {"open hand grows 100 to 115", {Hand(5, 50, 100, 0), Hand(5, 50, 115, 0)}},
      {"first frame of an open hand", {Hand(5, 50, 300, 0)}},
      {"growth across a lost frame", {Hand(5, 50, 100, 0), kGone, Hand(5, 50, 116, 0)}},
      {"growth across another gesture",
       {Hand(5, 50, 100, 0), Hand(11, 50, 100, 0), Hand(5, 50, 116, 0)}},
      // Wider than 0.6 x 640 fires once; again only after the hand was small.
      {"big fist fires once",
       {Hand(11, 400, 100, 1), Hand(11, 400, 100, 0), Hand(11, 400, 116, 1), Hand(11, 50, 100, 0),
        Hand(11, 400, 100, 1)}},
      {"big unknown fires", {Hand(19, 50, 300, 1)}},
      {"big open hand does not", {Hand(5, 400, 100, 0)}},
      {"big fist after another gesture",
       {Hand(11, 400, 100, 1), Hand(5, 400, 100, 0), Hand(11, 400, 100, 1)}},
      {"big fist after a lost frame", {Hand(11, 400, 100, 1), kGone, Hand(11, 400, 100, 1)}},
      {"history [3, 9]", {{true, 9, 50, 100, {3, 9}, true, 2}}},
      {"history [9, 9]", {{true, 9, 50, 100, {9, 9}, true, 0}}},
      {"history [31]", {{true, 31, 50, 100, {31}, true, 2}}},
      {"history [9, 31]", {{true, 31, 50, 100, {9, 31}, true, 0}}},
      {"history [3, 9] without gestures", {{true, 9, 50, 100, {3, 9}, false, 0}}},
      // Later events win: an onset over an open-hand push reports 2.
      {"onset over a push",
       {{true, 5, 50, 100, {5}, true, 0}, {true, 5, 50, 116, {5, 9}, true, 2}}},
  };
  for (const Case& c : cases) {
    GestureEvents events;
    int index = 0;
    for (const EventFrame& frame : c.frames) {
      GestureSlotView slot;
      slot.active = frame.active;
      slot.gesture = frame.gesture;
      slot.box = {10, 10, frame.width, frame.height};
      slot.columns = 640;
      slot.rows = 480;
      slot.history = &frame.history;
      std::vector<int32_t> seq;
      events.ComputeSeqActions({slot}, frame.gestures_requested, &seq);
      ASSERT_EQ(seq.size(), 1u);
      EXPECT_EQ(seq[0], frame.expected) << c.name << ", frame " << index;
      ++index;
    }
  }
}

TEST(GestureEventsTest, SlotsAreIndependentAndReleaseForgets) {
  GestureEvents events;
  const std::vector<int> onset = {3, 9};
  GestureSlotView open;
  open.active = true;
  open.gesture = 5;
  open.box = {0, 0, 50, 100};
  open.columns = 640;
  open.rows = 480;
  open.history = &onset;
  GestureSlotView inactive = open;
  inactive.active = false;

  std::vector<int32_t> seq;
  events.ComputeSeqActions({open, inactive}, false, &seq);
  open.box.height = 116;
  events.ComputeSeqActions({open, inactive}, false, &seq);
  EXPECT_EQ(seq, (std::vector<int32_t>{4, 0}));
  EXPECT_TRUE(events.EventBit(0, 5));
  EXPECT_FALSE(events.EventBit(1, 5));
  // With gestures requested the onset (2) wins over the push on slot 0.
  open.box.height = 140;
  events.ComputeSeqActions({open, inactive}, true, &seq);
  EXPECT_EQ(seq, (std::vector<int32_t>{2, 0}));
  EXPECT_TRUE(events.EventBit(0, 5));
  EXPECT_TRUE(events.SequenceFlag(0));
  EXPECT_FALSE(events.SequenceFlag(1));

  events.Release();
  EXPECT_FALSE(events.EventBit(0, 5));
  EXPECT_FALSE(events.SequenceFlag(0));
  // After a release growth is measured afresh: 140 to 170 is the first frame again.
  open.box.height = 170;
  events.ComputeSeqActions({open}, false, &seq);
  EXPECT_EQ(seq, (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace hand
}  // namespace glint
