/*
 * Computes how a tracked box is smoothed, cropped, refined and turned back to the frame.
 * SquareAroundBox chooses the crop, and ApplyBoxRegression uses that crop's corner and side to
 * turn margins into pixels, so both need the same image size. A default BoxI stands for "no box".
 * The functions keep no state of their own; what lasts between updates is in the caller's
 * RegressionRecord.
 */
#include "orrery/Glint/modules/hand/src/box_tracking.h"

#include <algorithm>
#include <cmath>

namespace glint {
namespace hand {

// Two 10 by 10 boxes shifted by 5 columns share 50 of 150 pixels, giving 0.33. The small term
// keeps two empty boxes at 0 where 0 / 0 would arise.
float BoxIoU(const BoxI& a, const BoxI& b) {
  const double iw = std::max(
      0.0, static_cast<double>(std::min(a.x + a.width, b.x + b.width)) - std::max(a.x, b.x));
  const double ih = std::max(
      0.0, static_cast<double>(std::min(a.y + a.height, b.y + b.height)) - std::max(a.y, b.y));
  const double inter = iw * ih;
  const double area_a = static_cast<double>(a.width) * a.height;
  const double area_b = static_cast<double>(b.width) * b.height;
  return static_cast<float>(inter / (area_a + area_b - inter + 1e-8));
}

BoxI BlendBox(const BoxI& new_box, const BoxI& old_box) {
  if (old_box == BoxI())
    return new_box;
  // The sixth power makes the old box count only when both nearly coincide: an IoU of 0.9 gives it
  // a weight of 0.53, and 0.5 only 0.016. Jitter is damped while real movement is followed at
  // once.
  const double w = std::pow(static_cast<double>(BoxIoU(new_box, old_box)), 6);
  auto mix = [w](int now, int old) { return static_cast<int>(now * (1 - w) + old * w); };
  return {mix(new_box.x, old_box.x), mix(new_box.y, old_box.y), mix(new_box.width, old_box.width),
          mix(new_box.height, old_box.height)};
}

bool SquareAroundBox(const BoxI& box, int columns, int rows, float scale, RegressionSquare* out) {
  if (box == BoxI())
    return false;
  const float longer = static_cast<float>(std::max(box.width, box.height)) * scale;
  const int side = static_cast<int>(
      std::min(std::min(static_cast<float>(columns), static_cast<float>(rows)), longer));
  // Centres the square on the box, then pulls it back inside the right edge. With x 100, width 40
  // and side 80 this is (200 - 80 + 40) / 2 = 80.
  int x0 = std::min((2 * box.x - side + box.width) / 2, columns - side);
  int y0 = std::min((2 * box.y - side + box.height) / 2, rows - side);
  if (x0 <= 0)
    x0 = 0;
  if (y0 <= 0)
    y0 = 0;
  if (side < 1 || x0 + side > columns || y0 + side > rows)
    return false;
  *out = {x0, y0, side};
  return true;
}

int ApplyBoxRegression(float prob,
                       const float margins[4],
                       const RegressionSquare& square,
                       int columns,
                       int rows,
                       RegressionRecord* record) {
  // A low score leaves the record untouched.
  if (prob < kRegressionMinScore)
    return -1;
  const float side = static_cast<float>(square.side);
  // The caps use the position the record held before this update.
  const int width =
      std::min(static_cast<int>((1 - margins[2] - margins[0]) * side), columns - record->box.x - 1);
  const int height =
      std::min(static_cast<int>((1 - margins[3] - margins[1]) * side), rows - record->box.y - 1);
  // At 640x480 a box narrower than 32 or lower than 24 pixels is rejected.
  if (height < 0.05 * rows || width < 0.05 * columns) {
    record->box.x = 0;
    record->box.y = 0;
    record->box.height = 0;
    record->score = 0;
    return -1;
  }
  const int x = static_cast<int>(margins[0] * side + square.x0);
  const int y = static_cast<int>(margins[1] * side + square.y0);
  record->box = {x > 0 ? x : 0, y > 0 ? y : 0, width, height};
  record->score = prob;
  return 0;
}

BoxF MapBoxToFrame(const BoxF& box, int columns, int rows, int orientation) {
  if (orientation < 1 || orientation > 3)
    return box;
  // Mirroring uses the last index, so column 0 maps to columns - 1. With orientation 1 and 480
  // columns, the box {10, 20, 30, 40} becomes {20, 439, 40, 30}.
  const float c1 = static_cast<float>(columns - 1);
  const float r1 = static_cast<float>(rows - 1);
  const float xs[4] = {box.x, box.x + box.width, box.x + box.width, box.x};
  const float ys[4] = {box.y, box.y, box.y + box.height, box.y + box.height};
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    float fx = 0, fy = 0;
    switch (orientation) {
      case 1:
        fx = ys[i];
        fy = c1 - xs[i];
        break;
      case 2:
        fx = c1 - xs[i];
        fy = r1 - ys[i];
        break;
      default:  // 3
        fx = r1 - ys[i];
        fy = c1 - xs[i];
        break;
    }
    // The first corner seeds all four limits; the initial zeros would otherwise win as minimum.
    if (i == 0 || fx < min_x)
      min_x = fx;
    if (i == 0 || fx > max_x)
      max_x = fx;
    if (i == 0 || fy < min_y)
      min_y = fy;
    if (i == 0 || fy > max_y)
      max_y = fy;
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

}  // namespace hand
}  // namespace glint
