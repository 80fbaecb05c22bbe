// AIWrapper: the vision library in this process (liborrery.so), one export per operation,
// arguments passed unchanged. The library's effect functions take ints where the folders
// would go: the folders are not passed (0). Operations called per frame do not log.
//
// The hand models are the library's, one set for the process, which several frames' AI
// objects (frames of one page) may use at once: a wrapper holds them from its hand init to
// its hand destroy (or its end), and the library releases them only when the last holder
// lets go, so one frame's destroy never ends another frame's detection.
//
// Threads: the per-frame effect operations run on the engine's video thread, the others on
// the renderer thread (a wrapper may end on another thread); the hand holders are counted
// under a process-wide lock.
#pragma once

#include "pagehost/ai/ai_wrapper_base.h"

class AIWrapper : public AIWrapperBase {
 public:
  AIWrapper();
  ~AIWrapper() override;

  int orrery_effect_init(const char* work_dir, const char* model_dir) override;
  int orrery_effect_destroy() override;
  int orrery_effect_reload(const char* effect_dir) override;
  int orrery_effect_openBeauty(const char* effect_dir) override;
  int orrery_effect_openWhiteFilter(const char* effect_dir) override;
  int orrery_effect_setIntensity(int type, float intensity) override;
  int orrery_effect_process(int reserved,
                            int width,
                            int height,
                            const uint8_t* in,
                            uint8_t* out) override;
  bool orrery_effect_is_inited() override;
  int orrery_effect_enable(bool enable) override;
  bool orrery_effect_is_enable() override;
  int orrery_hand_init(const char* model_dir) override;
  void orrery_hand_destroy() override;
  int orrery_hand_detect(int reserved,
                         int width,
                         int height,
                         const uint8_t* i420,
                         HandResult* result) override;

 private:
  // Lets go of this wrapper's hold on the hand models (the last holder releases them).
  void ReleaseHand();

  bool holds_hand_ = false;  // under the process-wide hand lock
};
