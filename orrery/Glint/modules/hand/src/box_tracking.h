// Integer-box geometry of hand tracking: overlap of two boxes, the blend that keeps a tracked
// box still while it barely moves, and the step that turns a box-regression output into the
// hand's new box. Used by HandTracker and HandSDK::Tracking on the worker thread; pure
// functions without state.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_BOX_TRACKING_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_BOX_TRACKING_H_

#include "orrery/Glint/modules/utils/src/box_utils.h"

namespace glint {
namespace hand {

// {x, y, width, height} in frame pixels.
struct BoxI {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline bool operator==(const BoxI& a, const BoxI& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The box regression's result for one hand slot: the box and the hand probability.
struct RegressionRecord {
  BoxI box;
  float score = 0;
};

// The square crop around a previous box that box regression runs on.
struct RegressionSquare {
  int x0 = 0;
  int y0 = 0;
  int side = 0;
};

// Hand probability below which box regression loses the hand.
constexpr float kRegressionMinScore = 0.85f;

// Intersection over union without the +1 pixel convention (RectIoU has it), computed in
// double; 0 for disjoint boxes.
float BoxIoU(const BoxI& a, const BoxI& b);

// The new box moved towards the old one by the overlap raised to the sixth power: identical
// boxes give the old box, disjoint ones the new box. An all-zero old box gives the new box.
BoxI BlendBox(const BoxI& new_box, const BoxI& old_box);

// The square of side min(columns, rows, longer side x scale) centred on the box and pushed
// inside the frame. False when the box is all zeros or no such square fits.
bool SquareAroundBox(const BoxI& box, int columns, int rows, float scale, RegressionSquare* out);

// Applies the regression outputs (hand probability and the four margins as fractions of the
// square's side: left, top, right, bottom) to the record. Returns 0 when the hand is tracked,
// -1 when it is lost: a probability below 0.85 leaves the record as it was; a box smaller
// than 5 % of the frame clears the record's position, height and score.
int ApplyBoxRegression(float prob,
                       const float margins[4],
                       const RegressionSquare& square,
                       int columns,
                       int rows,
                       RegressionRecord* record);

// A box found in the upright detection image (columns x rows) back in the camera frame's
// orientation: the bounding box of its four mapped corners. Orientation 0 and unknown values
// leave the box as it is.
BoxF MapBoxToFrame(const BoxF& box, int columns, int rows, int orientation);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_BOX_TRACKING_H_
