// Configuration of the single-shot multi-scale detector: per level a base anchor size, a
// minimum box size, a stride, anchor scales and aspect ratios (height / width); then the
// selection and suppression limits, the bit width of input and heads, and the side mode.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_CONFIG_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_CONFIG_H_

#include <cstdint>
#include <vector>

namespace glint {
namespace private_utils {
namespace ssd {

enum SideMode : int32_t { MaxSide = 0, MinSide = 1 };

struct SsdConfig {
  std::vector<int32_t> base_sizes;
  std::vector<int32_t> min_sizes;
  std::vector<int32_t> strides;
  std::vector<std::vector<float>> scales;
  std::vector<std::vector<float>> ratios;
  int32_t pre_nms_top_n = 1000;
  int32_t post_nms_top_n = 300;
  float nms_threshold = 0.2f;
  float score_threshold = 0.65f;
  int32_t bit_width = 8;
  int32_t side_mode = MaxSide;
};

// {x1, y1, x2, y2} relative to a feature-map position, and a zero.
struct Anchor {
  float x1, y1, x2, y2, pad;
};

// One kept score before decoding.
struct Candidate {
  float dx, dy, dw, dh;
  float score;
  int32_t x, y;
  int32_t anchor;
};
static_assert(sizeof(Candidate) == 32, "candidate record is 32 bytes");

// A decoded box in network-input pixels, inclusive corners.
struct Proposal {
  float x1, y1, x2, y2, score;
};

}  // namespace ssd
}  // namespace private_utils
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_CONFIG_H_
