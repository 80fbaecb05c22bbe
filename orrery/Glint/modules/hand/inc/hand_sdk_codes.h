// Return codes of the hand SDK's C interface (HS_*) and its model loading. 0 is success;
// every failure is negative and nothing is thrown.
#ifndef ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_CODES_H_
#define ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_CODES_H_

namespace glint {
namespace hand {

constexpr int HS_OK = 0;
// Detection model: the model resource, the file or the network failed.
constexpr int HS_E_DETECT_MODEL = -5;
// Box-regression, gesture, key-point or segmentation model: resource, file or network failed.
constexpr int HS_E_MODEL = -13;
// A network object could not be allocated.
constexpr int HS_E_NET_ALLOC = -14;
// HS_CreateHandle: the handle's initialisation failed.
constexpr int HS_E_INIT = -102;
// Detection model: the detector could not be allocated.
constexpr int HS_E_DETECTOR_ALLOC = -103;
// HS_SetModel: unknown model type; HS_DoPredict: width, height or stride below 1.
constexpr int HS_E_ARG = -104;
constexpr int HS_E_NULL_HANDLE = -108;
// HS_DoPredict: pixel format above 4.
constexpr int HS_E_FORMAT = -110;
// HS_DoPredict: null pixels or null result.
constexpr int HS_E_NULL_ARG = -111;
// Gesture or key points requested without that model loaded.
constexpr int HS_E_MODEL_NOT_SET = -112;

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_CODES_H_
