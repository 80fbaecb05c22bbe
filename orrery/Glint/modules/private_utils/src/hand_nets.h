// The six hand networks compiled into the library: their scrambled descriptions, keys,
// model names and output names. HandNetDescription descrambles one just before the
// network is initialised; the readable texts are the *.desc files beside this one.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_HAND_NETS_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_HAND_NETS_H_

#include <string>
#include <vector>

namespace glint {

enum class HandNet { kDet, kBoxRegA, kBoxRegB, kGesture, kKeypoint, kSeg };

struct HandModelInfo {
  const char* file_name;  // in the model folder
  const char* version;    // the version text the file must carry
  std::vector<HandNet> nets;
};

// The five model files in bit order (1 detection, 2 box regression, 4 gesture, 8 key
// points, 16 segmentation).
const std::vector<HandModelInfo>& HandModels();

// The readable description of one network.
std::string HandNetDescription(HandNet net);
// The outputs the SDK reads from one network.
std::vector<std::string> HandNetOutputs(HandNet net);

// Detector heads, strides 8, 16, 32.
const std::vector<std::string>& DetBoxHeads();
const std::vector<std::string>& DetScoreHeads();

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_HAND_NETS_H_
