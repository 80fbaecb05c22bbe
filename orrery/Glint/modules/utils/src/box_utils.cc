/*
 * Compares boxes by intersection over union and assigns each tracked box its best proposal;
 * MatchProposals calls BestMatch per box, which calls RectIoU per candidate. Separately, it reads
 * the wall clock in milliseconds.
 */
#include "orrery/Glint/modules/utils/src/box_utils.h"

#include <algorithm>
#include <chrono>

namespace glint {
namespace {

// With the + 1 sizes an all-zero box would cover one pixel, and two of them would match perfectly.
bool IsZero(const BoxF& b) {
  return b.x == 0 && b.y == 0 && b.x + b.width == 0 && b.y + b.height == 0;
}

}  // namespace

float RectIoU(const BoxF& a, const BoxF& b) {
  if (IsZero(a) || IsZero(b))
    return 0;
  const float ar = a.x + a.width, ab = a.y + a.height;
  const float br = b.x + b.width, bb = b.y + b.height;
  // {0, 0, 9, 9} and {5, 0, 9, 9} overlap by 5 x 10, giving 50 / 150 = 0.33.
  const float iw = std::max(0.0f, std::min(ar, br) - std::max(a.x, b.x) + 1);
  const float ih = std::max(0.0f, std::min(ab, bb) - std::max(a.y, b.y) + 1);
  const double inter = static_cast<double>(iw) * ih;
  const double area_a = (static_cast<double>(ar - a.x) + 1) * (static_cast<double>(ab - a.y) + 1);
  const double area_b = (static_cast<double>(br - b.x) + 1) * (static_cast<double>(bb - b.y) + 1);
  return static_cast<float>(inter / (area_b + area_a - inter));
}

int BestMatch(const BoxF& box, const std::vector<BoxF>& boxes, int n) {
  float best = 0.25f;
  int index = -1;
  const int end = std::min<int>(n, static_cast<int>(boxes.size()));
  for (int i = 0; i < end; ++i) {
    const float iou = RectIoU(box, boxes[i]);
    // Strict, so the earliest of equal overlaps wins and exactly 0.25 is no match.
    if (iou > best) {
      best = iou;
      index = i;
    }
  }
  return index;
}

void MatchProposals(const std::vector<BoxF>& tracked,
                    const std::vector<BoxF>& proposals,
                    int n,
                    std::vector<int>* out) {
  out->clear();
  for (const BoxF& box : tracked)
    out->push_back(BestMatch(box, proposals, n));
}

int64_t NowMs() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  // Ticks are 100 ns long, so 10000 make a millisecond.
  const auto ticks =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  return ticks.count() / 10000;
}

}  // namespace glint
