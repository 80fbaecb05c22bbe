// Key-point geometry of a tracked hand: the widened crop the key-point network sees, heat-map
// maxima mapped back to frame pixels for each camera orientation, temporal smoothing of the
// 22 points, and the hand's rotation from the middle finger. Used by HandTracker on the
// worker thread; pure functions without state.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_KEYPOINT_GEOMETRY_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_KEYPOINT_GEOMETRY_H_

#include <vector>

#include "orrery/Glint/modules/hand/src/box_tracking.h"

namespace glint {
namespace hand {

struct PointF {
  float x = 0;
  float y = 0;
};

// The box widened by 7.5 % on each side and cut to the frame (one column and row short of
// its far edges), as the key-point and mask networks see it. False when nothing of the box
// remains in the frame.
bool ExpandedCropBox(const BoxI& box, int columns, int rows, BoxI* out);

// A heat-map maximum at fractions (fx, fy) of the 64 x 64 map, back in crop pixels of a crop
// of cw x ch for the camera orientation (0 to 3 quarter turns; 99 as 0). The network sees the
// crop mirrored left to right and turned upright, which this undoes.
PointF MapHeatmapPoint(float fx, float fy, int cw, int ch, int orientation);

// Blends the current points towards the previous ones: a point moving little against the
// hand size stays where it was, a fast one follows; then all but points 1 and the last are
// blended once more, more strongly when the hand moves as a whole. Updates previous to the
// result. An empty previous list (or one of another length) takes the current points as they are.
void SmoothKeypoints(std::vector<PointF>* current, std::vector<PointF>* previous, float size);

// Rotation in degrees of the line from point 12 to point 9 against the vertical; 0 when the
// two points coincide, and a vertical line counts as turning to the negative side.
float RotAngleFromKeypoints(const std::vector<PointF>& points);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_KEYPOINT_GEOMETRY_H_
