/*
 * Holds the hand detector's fixed settings and hands them to the base Detector's Init, whose
 * failure code is reported and returned unchanged.
 */
#include "orrery/Glint/modules/hand/inc/hand_detector.h"

#include "orrery/Glint/modules/utils/src/glint_codes.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace hand {

private_utils::ssd::SsdConfig HandDetector::HandConfig() {
  private_utils::ssd::SsdConfig config;
  config.base_sizes = {16, 32, 64};
  config.min_sizes = {8, 16, 32};
  config.strides = {8, 16, 32};
  // Entry i of each list belongs to the same level. Anchors per position are scales times ratios:
  // 2 * 1, 2 * 3 and 3 * 3.
  config.scales = {{1.0f, 1.4142f}, {1.0f, 1.4142f}, {1.0f, 1.4142f, 2.0f}};
  config.ratios = {{1.0f}, {1.0f, 2.0f, 0.5f}, {1.0f, 2.0f, 0.5f}};
  config.pre_nms_top_n = 1000;
  config.post_nms_top_n = 300;
  config.nms_threshold = 0.2f;
  config.score_threshold = 0.65f;
  config.bit_width = 8;
  config.side_mode = private_utils::ssd::MaxSide;
  return config;
}

int HandDetector::Init() {
  const int ret = Detector::Init(HandConfig());
  if (ret != GLINT_OK) {
    ReportAssert("ret == GLINT_OK", "Init", "modules\\hand\\inc\\HandDetector", 31);
    return ret;
  }
  return GLINT_OK;
}

}  // namespace hand
}  // namespace glint
