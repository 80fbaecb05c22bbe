// The two-hand stage: point tracks (assignment, gap fill, delayed read-out, forgetting),
// the held gesture, the extension-point geometry and the stage on whole records.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/src/point_track.h"
#include "orrery/Glint/modules/hand/src/two_hand_stage.h"

namespace glint {
namespace hand {
namespace {

// Stands for a missing point: the tracks treat {0, 0} as not usable.
constexpr PointF kZero = {0, 0};

void ExpectPoint(const PointF& p, float x, float y, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-3) << what;
  EXPECT_NEAR(p.y, y, 1e-3) << what;
}

// Each case sets up a new tracker, applies one more update and checks where its points landed.
// With only track 0 set, the nearer point takes it: from {48, 48}, B at {50, 50} wins and A opens
// track 1. With both set, the closest point-to-track pairing decides and the other point gets the
// remaining track, so B at {11, 11} claims track 0 and sends A to track 1. A lone point takes
// track 0 even when track 1 is nearer.
TEST(PointTrackTest, AssignsPointsToTracks) {
  struct Case {
    const char* name;
    std::vector<PointPair> before;  // updates that set the tracks up
    PointPair input;
    bool has0, has1;
    PointF last0, last1;
  } cases[] = {
      {"none set, both usable", {}, {{10, 10}, {50, 50}}, true, true, {10, 10}, {50, 50}},
      {"none set, only A", {}, {{10, 10}, kZero}, true, false, {10, 10}, kZero},
      {"none set, only B goes to track 0", {}, {kZero, {50, 50}}, true, false, {50, 50}, kZero},
      {"none set, zeros", {}, {kZero, kZero}, false, false, kZero, kZero},
      {"only 0 set, B nearer",
       {{{48, 48}, kZero}},
       {{10, 10}, {50, 50}},
       true,
       true,
       {50, 50},
       {10, 10}},
      {"only 0 set, A nearer",
       {{{12, 12}, kZero}},
       {{10, 10}, {50, 50}},
       true,
       true,
       {10, 10},
       {50, 50}},
      {"only 0 set, a tie goes to B",
       {{{30, 30}, kZero}},
       {{10, 10}, {50, 50}},
       true,
       true,
       {50, 50},
       {10, 10}},
      {"both set, A nearest track 0",
       {{{10, 10}, {50, 50}}},
       {{12, 12}, {47, 47}},
       true,
       true,
       {12, 12},
       {47, 47}},
      {"both set, A nearest track 1 swaps",
       {{{10, 10}, {50, 50}}},
       {{49, 49}, {20, 20}},
       true,
       true,
       {20, 20},
       {49, 49}},
      {"both set, B nearest track 0 swaps",
       {{{10, 10}, {50, 50}}},
       {{30, 30}, {11, 11}},
       true,
       true,
       {11, 11},
       {30, 30}},
      {"both set, B nearest track 1 keeps",
       {{{10, 10}, {50, 50}}},
       {{30, 30}, {51, 51}},
       true,
       true,
       {30, 30},
       {51, 51}},
      {"both set, one point goes to track 0",
       {{{10, 10}, {50, 50}}},
       {kZero, {49, 49}},
       true,
       true,
       {49, 49},
       {50, 50}},
      {"a negative coordinate changes nothing",
       {{{10, 10}, {50, 50}}},
       {{-1, 5}, {49, 49}},
       true,
       true,
       {10, 10},
       {50, 50}},
  };
  for (const Case& c : cases) {
    PointTrack track;
    for (const PointPair& p : c.before)
      track.Update(p, 0);
    const PointPair out = track.Update(c.input, 0);
    EXPECT_EQ(track.has_last(0), c.has0) << c.name;
    EXPECT_EQ(track.has_last(1), c.has1) << c.name;
    if (c.has0)
      ExpectPoint(track.last(0), c.last0.x, c.last0.y, c.name);
    if (c.has1)
      ExpectPoint(track.last(1), c.last1.x, c.last1.y, c.name);
    // The rejected input also returns zeros, although the tracks keep their earlier points.
    if (c.input.a.x < 0) {
      ExpectPoint(out.a, 0, 0, c.name);
      ExpectPoint(out.b, 0, 0, c.name);
    }
  }
}

// In the two-frame gap, when {40, 40} arrives, entry 2 is filled with 30, two thirds of the way
// from 10 to 40, and entry 3 then with 35, halfway from that 30 to 40. Without a later point the
// gap stays zero.
TEST(PointTrackTest, FillsGapsAndReadsOutLate) {
  struct Case {
    const char* name;
    std::vector<PointF> pushes;
    int index;
    PointF expected;
  } cases[] = {
      // Entry 0 never serves as the earlier neighbour; entry 2 lies halfway between 1 and 3.
      {"one-frame gap", {{5, 5}, {10, 10}, kZero, {30, 30}}, 2, {20, 20}},
      // Each filled entry becomes the earlier neighbour of the next one.
      {"two-frame gap, first", {{5, 5}, {10, 10}, kZero, kZero, {40, 40}}, 2, {30, 30}},
      {"two-frame gap, second", {{5, 5}, {10, 10}, kZero, kZero, {40, 40}}, 3, {35, 35}},
      {"no later neighbour yet", {{5, 5}, {10, 10}, kZero}, 2, kZero},
  };
  for (const Case& c : cases) {
    PointTrack track;
    for (const PointF& p : c.pushes)
      track.Push(0, p, 0);
    ExpectPoint(track.entry(0, c.index), c.expected.x, c.expected.y, c.name);
  }
  // The read-out `delay` entries back averages the neighbours within 20 pixels. Entry 2
  // lies between usable neighbours, so it becomes their blend (155) and leaves the window.
  PointTrack track;
  // The blend decides the average: 112 at entry 2 would be within 20 of 110 and give about 107.3,
  // but the fourth push turns it into (110 + 200) / 2 = 155, which is too far, so (100 + 110) / 2
  // = 105 remains.
  const PointF pushes[] = {{100, 100}, {110, 110}, {112, 112}, {200, 200}};
  PointF out;
  for (const PointF& p : pushes)
    out = track.Push(0, p, 2);
  ExpectPoint(track.entry(0, 2), 155, 155, "interior entry blended");
  // index 3, u = 1: entries 0 and 1 lie within 20 of entry 1.
  ExpectPoint(out, 105, 105, "delay 2");
  // Track 1 has its own entries, so this point is its entry 0 and a delay of 1 points before it;
  // the read-out is then zero.
  ExpectPoint(track.Push(1, {50, 50}, 1), 0, 0, "read-out before the start");
}

TEST(PointTrackTest, ForgetsAfterThirtyOneFrames) {
  // With 30 misses the closing update finds a count still within the limit and keeps the track;
  // with 31 it drops the track before handling its input.
  for (int misses : {30, 31}) {
    PointTrack track;
    track.Update({{10, 10}, {50, 50}}, 0);
    for (int i = 0; i < misses; ++i)
      track.Update({kZero, kZero}, 0);
    // The miss counter is checked at the start of the next update.
    track.Update({kZero, kZero}, 0);
    EXPECT_EQ(track.has_last(0), misses == 30) << misses;
  }
  // Push clears within the 31st zero push itself, so no closing call is needed here. After 30
  // zeros the buffer still holds 31 entries.
  for (int zeros : {30, 31}) {
    PointTrack track;
    track.Push(0, {10, 10}, 0);
    for (int i = 0; i < zeros; ++i)
      track.Push(0, kZero, 0);
    // 31 zero points in a row clear the buffer; the 31st is then its only entry.
    EXPECT_EQ(track.valid(0, 1), zeros == 30) << zeros;
  }
}

TEST(PointTrackTest, HoldGestureThroughUnknownForThreeTimesTheDelay) {
  // The hold limit passed below is 3 * d = 6 frames. After gesture 11, six unknown frames (19)
  // still report 11 and the seventh reports 19. Six frames without hands reach the same limit and
  // end the hold at once.
  const int d = 2;
  struct Case {
    const char* name;
    std::vector<int> gestures;
    int frames_without_hands;
    bool active;
    std::vector<int> expected;
  } cases[] = {
      {"held for 3 d frames",
       {11, 19, 19, 19, 19, 19, 19, 19, 19},
       0,
       true,
       {11, 11, 11, 11, 11, 11, 11, 19, 19}},
      {"a new gesture replaces the held one", {11, 5, 19, 19}, 0, true, {11, 5, 5, 5}},
      {"frames without hands end the hold", {11, 19}, 6, true, {11, 19}},
      {"an inactive slot holds nothing", {11, 19}, 0, false, {19, 19}},
      {"a new unknown run restarts the count",
       {11, 19, 19, 19, 19, 19, 19, 19, 9, 19},
       0,
       true,
       {11, 11, 11, 11, 11, 11, 11, 19, 9, 9}},
  };
  for (const Case& c : cases) {
    PointTrack track;
    std::vector<int> out;
    for (int g : c.gestures)
      out.push_back(track.HoldGesture(g, 3 * d, c.frames_without_hands, c.active));
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(TwoHandGeometryTest, AnglesAndExtensionPoints) {
  struct AngleCase {
    PointF p0, p1;
    // Degrees of the undirected line: from {10, 0} to {0, 10} the slope is -1, giving -45 and not
    // 135.
    float degrees;
  } angles[] = {{{0, 0}, {10, 10}, 45}, {{0, 0}, {10, 0}, 0}, {{10, 0}, {0, 10}, -45}};
  for (const AngleCase& c : angles)
    EXPECT_NEAR(LineAngle(c.p0, c.p1), c.degrees, 1e-3);

  struct Case {
    const char* name;
    // Where one box nests in the other, the overlap is the smaller area over the larger: 6800 /
    // 10000 stays below the limit, 7200 / 10000 passes it.
    HandRect box0, box1;
    bool zeros;
  } cases[] = {
      {"far apart", {0, 0, 100, 100}, {300, 0, 400, 100}, false},
      {"overlap 0.68", {0, 0, 100, 100}, {0, 0, 100, 68}, false},
      {"overlap above 0.7", {0, 0, 100, 100}, {0, 0, 100, 72}, true},
      {"the same box", {0, 0, 100, 100}, {0, 0, 100, 100}, true},
  };
  for (const Case& c : cases) {
    PointF out[4];
    const PointF c0 = {(c.box0.left + c.box0.right) / 2.0f, (c.box0.top + c.box0.bottom) / 2.0f};
    // The shift by 1 keeps the two centres apart even for identical boxes, so the line between
    // them has a length in every case.
    const PointF c1 = {(c.box1.left + c.box1.right) / 2.0f + 1,
                       (c.box1.top + c.box1.bottom) / 2.0f};
    ComputeExtensionPoints(c.box0, c.box1, c0, c1, 0, out);
    bool all_zero = true;
    for (const PointF& p : out)
      all_zero = all_zero && p.x == 0 && p.y == 0;
    EXPECT_EQ(all_zero, c.zeros) << c.name;
  }

  // Level palms: each hand gets two points 1.3 box heights away, 70 degrees either side of
  // the direction facing the other hand (the left hand mirrored).
  PointF out[4];
  ComputeExtensionPoints({0, 0, 100, 100}, {300, 0, 400, 100}, {50, 50}, {350, 50}, 0, out);
  // 110 is 180 - 70, so dx is about -44.5 and dy about 122.2. Subtracting dx moves the left hand's
  // points towards the other hand, to x 94.5, and adding it moves the right hand's to 305.5.
  const float dx = 130 * std::cos(110 * 3.1415926f / 180);
  const float dy = 130 * std::sin(110 * 3.1415926f / 180);
  ExpectPoint(out[0], 50 - dx, 50 + dy, "left hand, first");
  ExpectPoint(out[1], 50 - dx, 50 - dy, "left hand, second");
  ExpectPoint(out[2], 350 + dx, 50 + dy, "right hand, first");
  ExpectPoint(out[3], 350 + dx, 50 - dy, "right hand, second");
  // The pairs start with the wrong hands: the first lies at x 305.5, far from the hand at 50, so
  // they must change places.
  PointF swapped[4] = {out[2], out[3], out[0], out[1]};
  SwapIfCloser({50, 50}, {350, 50}, swapped);
  ExpectPoint(swapped[0], out[0].x, out[0].y, "swapped back");
}

// A record with hands at the given boxes, every key point at its box's centre.
HandResult TwoHands(const std::vector<HandRect>& boxes) {
  HandResult r;
  // Zeroing first means that a non-zero score, id or angle seen after Run was put there by the
  // stage.
  std::memset(&r, 0, sizeof(r));
  for (size_t h = 0; h < boxes.size(); ++h) {
    OrreryHandInfo& e = r.entries[h];
    e.rect = boxes[h];
    e.action = 19;
    for (HandKeyPoint& kp : e.key_points) {
      kp.x = (boxes[h].left + boxes[h].right) / 2.0f;
      kp.y = (boxes[h].top + boxes[h].bottom) / 2.0f;
      kp.is_detect = 1;
    }
  }
  r.hand_count = static_cast<int32_t>(boxes.size());
  return r;
}

TEST(TwoHandStageTest, TwoHandsGetTheirAngleAndExtensionPoints) {
  TwoHandStage stage;
  stage.CreateTracks();
  HandResult r;
  for (int i = 0; i < 3; ++i) {
    // Run rewrites the record in place, so each frame starts from a new one; what carries over
    // between frames lives in the stage.
    r = TwoHands({{100, 100, 200, 200}, {400, 150, 500, 250}});
    stage.Run(1, 8, 640, 480, 0, {true, false}, &r);
  }
  ASSERT_EQ(r.hand_count, 2);
  EXPECT_EQ(r.entries[0].id, 0);
  EXPECT_EQ(r.entries[1].id, 1);
  EXPECT_FLOAT_EQ(r.entries[0].score, 0.99f);
  EXPECT_EQ(r.entries[0].action, kNoGestureAction);
  EXPECT_EQ(r.entries[0].rect.left, 100);
  EXPECT_EQ(r.entries[1].rect.right, 500);
  // The key points sit at the box centres, {150, 150} and {450, 200}: 50 in y over 300 in x, about
  // 9.5 degrees.
  EXPECT_NEAR(r.entries[0].rot_angle_bothhand, LineAngle({150, 150}, {450, 200}), 1e-3);
  EXPECT_NE(r.entries[0].key_points_extension[0].x, 0);
  EXPECT_NE(r.entries[1].key_points_extension[0].x, 0);
  EXPECT_EQ(r.entries[0].key_points_extension[0].is_detect, 0);

  // One hand: no angle and no extension points.
  TwoHandStage one;
  one.CreateTracks();
  r = TwoHands({{100, 100, 200, 200}});
  // A stale angle in the unused second entry, beyond hand_count: Run must reset it to 0.
  r.entries[1].rot_angle_bothhand = 5;
  one.Run(1, 8, 640, 480, 0, {true, false}, &r);
  EXPECT_EQ(r.hand_count, 1);
  EXPECT_EQ(r.entries[1].rot_angle_bothhand, 0);
  EXPECT_EQ(r.entries[0].key_points_extension[0].x, 0);
}

}  // namespace
}  // namespace hand
}  // namespace glint
