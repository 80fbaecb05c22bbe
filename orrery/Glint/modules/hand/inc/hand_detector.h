// HandDetector: the detector with the hand configuration (three levels at strides 8, 16
// and 32, 2 + 6 + 9 anchors per position, 8-bit input and heads, long side fixed). The
// SDK creates it, calls Init, SetMaxSideLen(352), InitModel with the detection network,
// then Detect on the upright BGR image of a frame.
#ifndef ORRERY_GLINT_MODULES_HAND_INC_HAND_DETECTOR_H_
#define ORRERY_GLINT_MODULES_HAND_INC_HAND_DETECTOR_H_

#include "orrery/Glint/modules/private_utils/src/ssd_detector.h"

namespace glint {
namespace hand {

class HandDetector : public private_utils::ssd::Detector {
 public:
  int Init();
  static private_utils::ssd::SsdConfig HandConfig();
};

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_INC_HAND_DETECTOR_H_
