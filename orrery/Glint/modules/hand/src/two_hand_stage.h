// The optional last step of a frame for callers that follow two hands: every key point and
// both box corners stay on two consistent tracks across frames (PointTrack), gaps are filled
// and reported `delay` frames late and smoothed, a hand's last gesture is held through short
// runs of "unknown", and with two hands the angle between them and two extension points per
// hand are placed. HandSDK owns one; orrery runs with delay 0, so only SDK callers that ask
// for it reach it. Worker thread only; no locks.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_TWO_HAND_STAGE_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_TWO_HAND_STAGE_H_

#include <memory>
#include <vector>

#include "orrery/Glint/modules/hand/inc/hand_result.h"
#include "orrery/Glint/modules/hand/src/point_track.h"

namespace glint {
namespace hand {

class TwoHandStage {
 public:
  // Creates the 24 tracks: key points 0 to 21, then top-left and bottom-right corners.
  void CreateTracks();
  // Deletes the tracks; Run does nothing until CreateTracks.
  void Release();
  // Clears the frames-without-hands counter.
  void ResetCounter() { frames_without_hands_ = 0; }

  // Rewrites the record just written with its n entries. `slot_active` tells per hand track
  // whether its SDK slot is active (for the held gesture).
  void Run(int delay,
           int flags,
           int width,
           int height,
           int orientation,
           const std::vector<bool>& slot_active,
           HandResult* result);

  int frames_without_hands() const { return frames_without_hands_; }
  PointTrack* track(int k) { return tracks_[k].get(); }

 private:
  // Feeds the record's two hands (key points and box corners) to the tracks; their outputs,
  // kHandKeyPointCount + 2 of them, go to |outputs|.
  void UpdateTracks(const HandResult& result, int delay, PointPair* outputs);
  // Hand |h|'s gesture by the flags: none unless asked for, else "unknown" replaced by the
  // gesture its track holds.
  void PlaceGesture(int h,
                    int delay,
                    int flags,
                    const std::vector<bool>& slot_active,
                    OrreryHandInfo* entry);

  std::vector<std::unique_ptr<PointTrack>> tracks_;
  int frames_without_hands_ = 0;
};

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_TWO_HAND_STAGE_H_
