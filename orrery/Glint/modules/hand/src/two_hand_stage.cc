#include "orrery/Glint/modules/hand/src/two_hand_stage.h"

#include <algorithm>
#include <cmath>

#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"

namespace glint {
namespace hand {
namespace {

constexpr int kTrackCount = kHandKeyPointCount + 2;
constexpr int kTopLeft = kHandKeyPointCount;
constexpr int kBottomRight = kHandKeyPointCount + 1;

bool Usable(const PointF& p) {
  return p.x > 0 && p.y > 0;
}

PointF Pick(const PointPair& pair, int t) {
  return t == 0 ? pair.a : pair.b;
}

float Distance(const PointF& a, const PointF& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

struct Corners {
  PointF top_left;
  PointF bottom_right;
};

// Whether two boxes overlap on both axes (centre distance at most the sum of half-sizes).
bool Overlap(const Corners& a, const Corners& b) {
  auto axis = [](float a0, float a1, float b0, float b1) {
    return std::fabs((a0 + a1) / 2 - (b0 + b1) / 2) <= (a1 - a0) / 2 + (b1 - b0) / 2;
  };
  return axis(a.top_left.x, a.bottom_right.x, b.top_left.x, b.bottom_right.x) &&
         axis(a.top_left.y, a.bottom_right.y, b.top_left.y, b.bottom_right.y);
}

// The points of the tracks' hands: each track's 22 points, or, when the points of one hand
// fell on both tracks, one hand of the points of either. |hand_track|: the track whose
// corners each hand takes.
void SplitHands(const PointPair* outputs,
                std::vector<std::vector<PointF>>* hands,
                std::vector<int>* hand_track) {
  int only0 = 0, only1 = 0;
  bool any0 = false, any1 = false;
  for (int k = 0; k < kHandKeyPointCount; ++k) {
    const bool u0 = Usable(outputs[k].a);
    const bool u1 = Usable(outputs[k].b);
    only0 += u0 && !u1;
    only1 += u1 && !u0;
    any0 = any0 || u0;
    any1 = any1 || u1;
  }
  if (only0 < 1 || only1 < 1 || only0 + only1 == kHandKeyPointCount) {
    for (int t = 0; t < 2; ++t) {
      if (!(t == 0 ? any0 : any1))
        continue;
      std::vector<PointF> points(kHandKeyPointCount);
      for (int k = 0; k < kHandKeyPointCount; ++k)
        points[k] = Pick(outputs[k], t);
      hands->push_back(points);
      hand_track->push_back(t);
    }
  } else {
    std::vector<PointF> points(kHandKeyPointCount);
    for (int k = 0; k < kHandKeyPointCount; ++k)
      points[k] = outputs[k].a.x > 0 ? outputs[k].a : outputs[k].b;
    hands->push_back(points);
    hand_track->push_back(0);
  }
}

// A hand's 22 key points inside the frame: a point outside takes a neighbour's place, the
// frame's centre when both neighbours are outside too (then not detected); the hand's
// rotation from the placed points.
void PlaceKeyPoints(const std::vector<PointF>& points,
                    int width,
                    int height,
                    OrreryHandInfo* entry) {
  auto inside = [width, height](const PointF& p) {
    return p.x > 0 && p.y > 0 && p.x < width && p.y < height;
  };
  std::vector<PointF> placed(kHandKeyPointCount);
  for (int l = 0; l < kHandKeyPointCount; ++l) {
    HandKeyPoint& kp = entry->key_points[l];
    int source = -1;
    if (inside(points[l]))
      source = l;
    else if (l >= 1 && inside(points[l - 1]))
      source = l - 1;
    else if (l <= 20 && inside(points[l + 1]))
      source = l + 1;
    if (source >= 0) {
      kp.x = points[source].x;
      kp.y = points[source].y;
      kp.is_detect = 1;
    } else {
      kp.x = static_cast<float>(width / 2);
      kp.y = static_cast<float>(height / 2);
      kp.is_detect = 0;
    }
    placed[l] = {kp.x, kp.y};
  }
  entry->rot_angle = RotAngleFromKeypoints(placed);
}

// A hand's box from the corner tracks: a single hand's from its own track (when both corners
// are usable), each of two hands' from the track whose top-left corner is nearer its box.
void PlaceBox(const PointPair* outputs, int t, int hands, OrreryHandInfo* entry) {
  if (hands == 1) {
    const PointF tl = Pick(outputs[kTopLeft], t);
    const PointF br = Pick(outputs[kBottomRight], t);
    if (tl.x > 0 && tl.y > 0 && br.x > 0 && br.y > 0) {
      entry->rect = {static_cast<int32_t>(tl.x), static_cast<int32_t>(tl.y),
                     static_cast<int32_t>(br.x), static_cast<int32_t>(br.y)};
    }
    return;
  }
  const PointF present = {static_cast<float>(entry->rect.left),
                          static_cast<float>(entry->rect.top)};
  const int nearer =
      Distance(outputs[kTopLeft].a, present) < Distance(outputs[kTopLeft].b, present) ? 0 : 1;
  const PointF tl = Pick(outputs[kTopLeft], nearer);
  const PointF br = Pick(outputs[kBottomRight], nearer);
  entry->rect = {static_cast<int32_t>(tl.x), static_cast<int32_t>(tl.y), static_cast<int32_t>(br.x),
                 static_cast<int32_t>(br.y)};
}

// The hands placed this frame: none when one of them has no bottom-right corner.
int PlacedHandCount(const Corners* remembered, int hands) {
  for (int h = 0; h < hands; ++h) {
    if (remembered[h].bottom_right.x == 0)
      return 0;
  }
  return hands;
}

// With two hands: each key point inside its own hand's box (two passes of swaps), the angle
// between the hands (from point 21 of each) and two extension points per hand.
void PlaceBothHands(int orientation, OrreryHandInfo* r0, OrreryHandInfo* r1) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < kHandKeyPointCount; ++k) {
      const HandKeyPoint& p = r0->key_points[k];
      if (p.x < r0->rect.left || p.x > r0->rect.right || p.y < r0->rect.top ||
          p.y > r0->rect.bottom) {
        std::swap(r0->key_points[k], r1->key_points[k]);
      }
    }
  }
  const PointF c0 = {r0->key_points[21].x, r0->key_points[21].y};
  const PointF c1 = {r1->key_points[21].x, r1->key_points[21].y};
  r0->rot_angle_bothhand = r1->rot_angle_bothhand = LineAngle(c0, c1);
  PointF ext[4];
  ComputeExtensionPoints(r0->rect, r1->rect, c0, c1, orientation, ext);
  SwapIfCloser(c0, c1, ext);
  for (int i = 0; i < 2; ++i) {
    r0->key_points_extension[i].x = ext[i].x;
    r0->key_points_extension[i].y = ext[i].y;
    r1->key_points_extension[i].x = ext[2 + i].x;
    r1->key_points_extension[i].y = ext[2 + i].y;
  }
}

// Fewer than two hands: no angle between hands and no extension points.
void ClearBothHands(OrreryHandInfo* r0, OrreryHandInfo* r1) {
  for (OrreryHandInfo* e : {r0, r1}) {
    e->rot_angle_bothhand = 0;
    for (HandKeyPoint& p : e->key_points_extension)
      p = HandKeyPoint();
  }
}

}  // namespace

void TwoHandStage::CreateTracks() {
  tracks_.clear();
  for (int k = 0; k < kTrackCount; ++k)
    tracks_.emplace_back(new PointTrack());
}

void TwoHandStage::Release() {
  tracks_.clear();
}

void TwoHandStage::Run(int delay,
                       int flags,
                       int width,
                       int height,
                       int orientation,
                       const std::vector<bool>& slot_active,
                       HandResult* result) {
  if (static_cast<int>(tracks_.size()) != kTrackCount)
    return;
  const int n = result->hand_count;
  PointPair outputs[kTrackCount];
  UpdateTracks(*result, delay, outputs);
  // Each hand's 22 points and the track its corners come from.
  std::vector<std::vector<PointF>> hands;
  std::vector<int> hand_track;
  SplitHands(outputs, &hands, &hand_track);
  int w = static_cast<int>(hands.size());

  Corners remembered[2];
  for (int h = 0; h < w; ++h) {
    OrreryHandInfo& entry = result->entries[h];
    entry.id = h;
    entry.score = 0.99f;
    PlaceGesture(h, delay, flags, slot_active, &entry);
    if (flags & kHandFlagKeyPoints)
      PlaceKeyPoints(hands[h], width, height, &entry);
    const int t = hand_track[h];
    PlaceBox(outputs, t, w, &entry);
    remembered[h] = {Pick(outputs[kTopLeft], t), Pick(outputs[kBottomRight], t)};
  }

  // Overlapping hands start their tracks afresh.
  if (w == 2 && Overlap(remembered[0], remembered[1])) {
    for (auto& track : tracks_)
      track->Reset();
  }
  w = PlacedHandCount(remembered, w);
  result->hand_count = std::max(w, n);
  frames_without_hands_ = result->hand_count > 0 ? 0 : frames_without_hands_ + 1;

  OrreryHandInfo& r0 = result->entries[0];
  OrreryHandInfo& r1 = result->entries[1];
  if (result->hand_count == 2)
    PlaceBothHands(orientation, &r0, &r1);
  else
    ClearBothHands(&r0, &r1);
}

void TwoHandStage::UpdateTracks(const HandResult& result, int delay, PointPair* outputs) {
  const int n = result.hand_count;
  const OrreryHandInfo& e0 = result.entries[0];
  const OrreryHandInfo& e1 = result.entries[1];
  const bool has0 = n > 0;
  const bool has1 = n > 1;
  for (int k = 0; k < kTrackCount; ++k) {
    PointPair in;
    if (k < kHandKeyPointCount) {
      if (has0)
        in.a = {e0.key_points[k].x, e0.key_points[k].y};
      if (has1)
        in.b = {e1.key_points[k].x, e1.key_points[k].y};
    } else {
      const bool top_left = k == kTopLeft;
      if (has0) {
        in.a = {static_cast<float>(top_left ? e0.rect.left : e0.rect.right),
                static_cast<float>(top_left ? e0.rect.top : e0.rect.bottom)};
      }
      if (has1) {
        in.b = {static_cast<float>(top_left ? e1.rect.left : e1.rect.right),
                static_cast<float>(top_left ? e1.rect.top : e1.rect.bottom)};
      }
    }
    outputs[k] = tracks_[k]->Update(in, delay);
  }
}

void TwoHandStage::PlaceGesture(int h,
                                int delay,
                                int flags,
                                const std::vector<bool>& slot_active,
                                OrreryHandInfo* entry) {
  if (!(flags & kHandFlagGesture)) {
    entry->action = kNoGestureAction;
    return;
  }
  const bool active = h < static_cast<int>(slot_active.size()) && slot_active[h];
  const int held = tracks_[h]->HoldGesture(entry->action, 3 * delay, frames_without_hands_, active);
  if (entry->action == kGestureUnknown)
    entry->action = held;
}

}  // namespace hand
}  // namespace glint
