/*
 * Stateless geometry for one hand's key points: it widens the tracked box into a crop, maps
 * heat-map positions back into that crop, steadies the points over time and derives an angle from
 * two of them. The mapping is relative to the crop, so the caller adds the crop's origin.
 * Smoothing keeps its history in the caller's previous list.
 */
#include "orrery/Glint/modules/hand/src/keypoint_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace glint {
namespace hand {
namespace {

// Follow weight of one coordinate: 0 for no motion, 1 from 1/32 of the hand size on.
float FollowWeight(float current, float previous, float size) {
  const float moved = std::fabs(current - previous);
  // Without a usable size the division is avoided, and a coordinate that moved at all follows
  // fully.
  if (size <= 0)
    return moved > 0 ? 1.0f : 0.0f;
  // With size 320, a move of 5 gives (5 / 320 * 32)^3 = 0.125, while a move of 10 or more gives 1.
  return std::min(1.0f, static_cast<float>(std::pow(moved / size * 32, 3)));
}

}  // namespace

bool ExpandedCropBox(const BoxI& box, int columns, int rows, BoxI* out) {
  const int x0 = std::max(0, static_cast<int>(box.x - box.width * 0.075));
  const int y0 = std::max(0, static_cast<int>(box.y - box.height * 0.075));
  // With 640 columns, x = 600 and width 100 give x0 = 592 and a width cut to 639 - 592 = 47.
  const int cw = std::min(static_cast<int>(box.width * 1.15), columns - 1 - x0);
  const int ch = std::min(static_cast<int>(box.height * 1.15), rows - 1 - y0);
  if (x0 >= columns || y0 >= rows || cw <= 0 || ch <= 0 || x0 + cw > columns || y0 + ch > rows)
    return false;
  *out = {x0, y0, cw, ch};
  return true;
}

PointF MapHeatmapPoint(float fx, float fy, int cw, int ch, int orientation) {
  const float w = static_cast<float>(cw);
  const float h = static_cast<float>(ch);
  // Quarter turns swap the axes, so x comes from fy and y from fx. A half turn plus the mirroring
  // amounts to a vertical flip, so case 2 keeps x. By default, (0.25, 0.5) in a 200 x 100 crop
  // becomes (150, 50).
  switch (orientation) {
    case 1:
      return {w * (1 - fy), h - h * fx};
    case 2:
      return {w * fx, h - h * fy};
    case 3:
      return {w * fy, h - h * fx};
    default:  // 0 and 99
      return {w * (1 - fx), h * fy};
  }
}

void SmoothKeypoints(std::vector<PointF>* current, std::vector<PointF>* previous, float size) {
  if (previous->size() != current->size()) {
    *previous = *current;
    return;
  }
  std::vector<PointF>& c = *current;
  // p refers to the caller's list, which must stay unchanged until the end because both blends
  // read it.
  const std::vector<PointF>& p = *previous;
  const size_t n = c.size();
  for (size_t i = 0; i < n; ++i) {
    const float ax = FollowWeight(c[i].x, p[i].x, size);
    const float ay = FollowWeight(c[i].y, p[i].y, size);
    c[i].x = (1 - ax) * p[i].x + ax * c[i].x;
    c[i].y = (1 - ay) * p[i].y + ay * c[i].y;
  }
  // Motion of the whole hand: spread of the point distances, averaged over all n points.
  auto counted = [](size_t i) { return i != 1; };
  double mean = 0;
  std::vector<double> distance(n, 0.0);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!counted(i))
      continue;
    distance[i] = std::hypot(c[i].x - p[i].x, c[i].y - p[i].y);
    mean += distance[i];
  }
  // Dividing by n although two points are skipped makes even uniform motion show up: with 22
  // points, 20 of them moving 11 pixels, the mean is 10 and the variance 20 / 22 = 0.91.
  mean /= static_cast<double>(n);
  double variance = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (counted(i))
      variance += (distance[i] - mean) * (distance[i] - mean);
  }
  variance /= static_cast<double>(n);
  // keep is the share of the previous position: 0.7 holds a nearly still hand steady, 0.4 lets a
  // moving one follow sooner.
  const float keep = variance >= 0.1 ? 0.4f : 0.7f;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!counted(i))
      continue;
    c[i].x = keep * p[i].x + (1 - keep) * c[i].x;
    c[i].y = keep * p[i].y + (1 - keep) * c[i].y;
  }
  *previous = c;
}

float RotAngleFromKeypoints(const std::vector<PointF>& points) {
  if (points.size() <= 12)
    return 0;
  const double dx = points[9].x - points[12].x;
  const double dy = points[9].y - points[12].y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0)
    return 0;
  // acos gives no side, so dx supplies the sign. Point 12 straight above point 9 gives 0, level to
  // its right 90 and level to its left -90.
  const double sign = dx < 0 ? -1.0 : 1.0;
  // Rounding can push the quotient just past 1, where acos would return NaN.
  const double cosine = std::max(-1.0, std::min(1.0, dy / length));
  return static_cast<float>(std::acos(cosine) * sign * -180.0 / 3.14159);
}

}  // namespace hand
}  // namespace glint
