// Box comparison and the clock shared by the hand SDK: overlap with +1 pixel sizes, best
// matches between tracked boxes and detector proposals.
#ifndef ORRERY_GLINT_MODULES_UTILS_SRC_BOX_UTILS_H_
#define ORRERY_GLINT_MODULES_UTILS_SRC_BOX_UTILS_H_

#include <cstdint>
#include <vector>

namespace glint {

// {x, y, width, height}; right = x + width, bottom = y + height.
struct BoxF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

float RectIoU(const BoxF& a, const BoxF& b);
// Index among the first n of boxes with the largest overlap above 0.25, or -1.
int BestMatch(const BoxF& box, const std::vector<BoxF>& boxes, int n);
// One BestMatch per tracked box against the first n proposals.
void MatchProposals(const std::vector<BoxF>& tracked,
                    const std::vector<BoxF>& proposals,
                    int n,
                    std::vector<int>* out);
// Wall-clock milliseconds.
int64_t NowMs();

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_UTILS_SRC_BOX_UTILS_H_
