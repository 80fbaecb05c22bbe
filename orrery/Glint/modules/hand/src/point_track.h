// PointTrack: one point followed on two hand tracks (hand 0 and hand 1) across frames. Each
// frame's pair of input points is assigned to the tracks by nearness to their last
// positions, pushed into a 30-frame buffer per track whose gaps are filled by interpolation,
// and read back `delay` frames late as a small mean. It also holds a hand's last known
// gesture through short runs of "unknown". Also here: the two-hand geometry (the angle
// between the palms and the extension points beside each hand). Used by TwoHandStage.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_POINT_TRACK_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_POINT_TRACK_H_

#include <cstdint>

#include "orrery/Glint/modules/hand/inc/hand_result.h"
#include "orrery/Glint/modules/hand/src/keypoint_geometry.h"

namespace glint {
namespace hand {

constexpr int kPointTrackLength = 30;
// Frames after which a missing track forgets its position and a zero-fed buffer is cleared.
constexpr int kPointTrackForget = 31;

struct PointPair {
  PointF a;
  PointF b;
};

class PointTrack {
 public:
  PointTrack();

  // Both buffers, flags, counters and last positions cleared; held gesture "unknown",
  // delay 5. The unknown-run counter and the last input gesture are kept.
  void Reset();
  // Assigns the pair to the two tracks and returns each track's delayed point.
  PointPair Update(const PointPair& input, int delay);
  // Appends a point to buffer t, fills gaps, returns the point `delay` frames back.
  PointF Push(int t, const PointF& p, int delay);
  // The gesture to report: "unknown" is replaced by the held gesture for up to `max_hold`
  // frames (and while fewer than `max_hold` frames passed without hands).
  int HoldGesture(int gesture, int max_hold, int frames_without_hands, bool active);

  // Read-only views for checks.
  bool has_last(int t) const { return has_last_[t]; }
  PointF last(int t) const { return last_[t]; }
  bool valid(int t, int i) const { return valid_[t][i] != 0; }
  PointF entry(int t, int i) const { return buffer_[t][i]; }
  int delay() const { return delay_; }

 private:
  PointF buffer_[2][kPointTrackLength];
  uint8_t valid_[2][kPointTrackLength];
  int buffer_misses_[2];
  int track_misses_[2];
  PointF last_[2];
  bool has_last_[2];
  int held_gesture_ = 19;
  int delay_ = 5;
  int unknown_run_ = 0;
  int last_input_gesture_ = 19;
};

// Angle in degrees of the line through two points (atan of the slope; 0 for a level line).
float LineAngle(const PointF& p0, const PointF& p1);
// Two extension points: the directions 180 - angle and 180 + angle degrees at distance L
// (x mirrored when asked) rotated by -rotation radians, from the centre.
void PlaceExtensionPoints(const PointF& centre,
                          float angle,
                          float distance,
                          float rotation,
                          bool mirror,
                          PointF out[2]);
// Four points beside two hands (boxes as left, top, right, bottom; palm centres c0, c1):
// none (all zeros) when the boxes overlap by more than 0.7; `out` is left as it is for an
// unknown orientation.
void ComputeExtensionPoints(const HandRect& box0,
                            const HandRect& box1,
                            const PointF& c0,
                            const PointF& c1,
                            int orientation,
                            PointF out[4]);
// Exchanges the two pairs when the first point is nearer the second palm than the first.
void SwapIfCloser(const PointF& c0, const PointF& c1, PointF e[4]);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_POINT_TRACK_H_
