// The exported interface of liborrery.so: hand detection on I420 camera frames (init,
// detect, destroy) and the face-effect entry points, which do nothing in this library and
// answer fixed values. Callers: the child-process program (all thirteen functions) and the
// extension program (the three hand functions).
//
// orrery_hand_detect copies the caller's frame, hands it to the library's worker thread and
// returns the latest finished result at once, so a result belongs to an earlier call's frame.
#ifndef ORRERY_INCLUDE_ORRERY_API_H_
#define ORRERY_INCLUDE_ORRERY_API_H_

#include <cstdint>

#include "orrery/Glint/modules/hand/inc/hand_result.h"

#define ORRERY_EXPORT __attribute__((visibility("default")))

// The 684-byte record orrery_hand_detect fills (layout checked in hand_result.h).
using OrreryHandResult = glint::hand::HandResult;

extern "C" {

// Loads the hand models from `model_folder` on the worker thread. Always 0.
ORRERY_EXPORT int orrery_hand_init(const char* model_folder);
// Copies one I420 frame (width x height x 1.5 bytes: Y, then U, then V planes) for the
// worker and copies the latest result into `out`. Before any init `out` is left untouched.
// Odd or non-positive sizes are not processed. Always 0.
ORRERY_EXPORT int orrery_hand_detect(int reserved,
                                     int width,
                                     int height,
                                     const uint8_t* i420,
                                     OrreryHandResult* out);
// Releases the models on the worker thread; a later init loads them again.
ORRERY_EXPORT void orrery_hand_destroy();

ORRERY_EXPORT int orrery_effect_init(int, int);
ORRERY_EXPORT int orrery_effect_destroy();
ORRERY_EXPORT int orrery_effect_reload(int);
ORRERY_EXPORT int orrery_effect_openBeauty(int);
ORRERY_EXPORT int orrery_effect_openWhiteFilter(int);
ORRERY_EXPORT int orrery_effect_setIntensity(int, float);
// Never writes `destination`.
ORRERY_EXPORT int orrery_effect_process(int,
                                        int width,
                                        int height,
                                        const uint8_t* source,
                                        uint8_t* destination);
// Always 0.
ORRERY_EXPORT char orrery_effect_is_inited();
ORRERY_EXPORT int orrery_effect_enable(char on);
// 1 until orrery_effect_enable(0).
ORRERY_EXPORT char orrery_effect_is_enable();

}  // extern "C"

#endif  // ORRERY_INCLUDE_ORRERY_API_H_
