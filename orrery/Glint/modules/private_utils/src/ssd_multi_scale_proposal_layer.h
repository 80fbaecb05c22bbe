// Turns the detector's raw heads into boxes: anchors per level, two-class softmax,
// threshold, delta decoding, clipping, a minimum size, top-N selection and non-maximum
// suppression. Heads are channel-last; a score head has A background then A hand logits
// per position, a box head A dx, A dy, A dw, then A dh.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_MULTI_SCALE_PROPOSAL_LAYER_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_MULTI_SCALE_PROPOSAL_LAYER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "orrery/Glint/modules/private_utils/src/predictor.h"
#include "orrery/Glint/modules/private_utils/src/ssd_config.h"

namespace glint {
namespace private_utils {
namespace ssd {

// Anchors of one level, index = ratio index x |scales| + scale index.
std::vector<Anchor> GenerateAnchors(int32_t base_size,
                                    const std::vector<float>& scales,
                                    const std::vector<float>& ratios);

// proposals must be sorted best first; keeps at most post_n of the first pre_n.
void NonMaxSuppression(std::vector<Proposal>* proposals,
                       int32_t pre_n,
                       int32_t post_n,
                       float threshold);

struct AnchorSet {
  std::vector<std::vector<Anchor>> levels;
  float score_threshold = 0;
};

class MultiScaleProposalLayer {
 public:
  int Init(const SsdConfig& config);
  std::vector<Proposal> GetProposals(const std::vector<predict::NetOutput>& bboxs,
                                     const std::vector<predict::NetOutput>& scores,
                                     int32_t input_width,
                                     int32_t input_height);

  const AnchorSet* anchors() const { return anchors_.get(); }

 private:
  std::unique_ptr<AnchorSet> anchors_;
  std::vector<int32_t> base_sizes_;
  std::vector<int32_t> min_sizes_;
  std::vector<int32_t> strides_;
  int32_t pre_nms_top_n_ = 0;
  int32_t post_nms_top_n_ = 0;
  float nms_threshold_ = 0;
  float score_threshold_ = 0;
  int32_t bit_width_ = 8;
  // Kept between calls so detection allocates nothing once warm.
  std::vector<std::vector<Candidate>> candidates_;
};

}  // namespace ssd
}  // namespace private_utils
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_MULTI_SCALE_PROPOSAL_LAYER_H_
