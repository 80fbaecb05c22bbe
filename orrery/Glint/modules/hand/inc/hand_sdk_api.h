// The hand SDK's four plain functions: create a handle, load a model into it, run one frame
// and release it. orrery's hand worker is the caller; a handle belongs to one thread at a
// time. Return codes are in hand_sdk_codes.h; nothing is thrown.
#ifndef ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_API_H_
#define ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_API_H_

#include "orrery/Glint/modules/hand/inc/hand_result.h"

namespace glint {
namespace hand {

class HandSDK;

// Model types (and HS_DoPredict flags): 1 detection, 2 box regression, 4 gesture,
// 8 key points, 16 segmentation.
constexpr int kHandModelTypeDetect = 1;
constexpr int kHandModelTypeBoxReg = 2;
constexpr int kHandModelTypeGesture = 4;
constexpr int kHandModelTypeKeypoint = 8;
constexpr int kHandModelTypeSegment = 16;

// Creates a handle with one hand slot (the limit is not used) and stores it in *handle,
// also when its initialisation failed. 0, or -102 when it failed.
int HS_CreateHandle(HandSDK** handle, int hand_limit);
// Loads one model file by type. 0; the model's failure code; -108 null handle; -104 unknown
// type. A type already loaded returns 0 without reading the file.
int HS_SetModel(HandSDK* handle, int type, const char* path);
// One frame in (format 0 RGBA, 1 BGRA, 2 BGR, 3 RGB; stride in bytes; orientation in quarter
// turns), one record out. Detection and box regression always run; `flags` adds 4 gesture,
// 8 key points, 16 mask. A two-hand delay above 0 runs the two-hand stage.
// 0; -108 null handle; -111 null pixels or result; -104 a size below 1 or rows shorter than
// the width; -110 an unknown format; -112 gesture or key points without their model.
int HS_DoPredict(HandSDK* handle,
                 const void* pixels,
                 int format,
                 int width,
                 int height,
                 int stride,
                 int orientation,
                 int flags,
                 int reserved,
                 HandResult* result,
                 int two_hand_delay);
// Frees the handle; null is accepted. Always 0.
int HS_ReleaseHandle(HandSDK* handle);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_INC_HAND_SDK_API_H_
