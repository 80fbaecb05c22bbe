// AIWrapperBase: the one face through which the page's AI object reaches face effects and
// hand detection, named after the vision library's thirteen exports. AIWrapper calls the
// library in this process; AIWrapperProcess sends each operation to the extension
// program's "AI" extension. instance() makes a new object of the kind the separate-process
// mode asks for; the caller owns it and deletes it through this base.
#pragma once

#include <cstdint>

#include "orrery/include/orrery_api.h"

using HandResult = OrreryHandResult;

class AIWrapperBase {
 public:
  // A new AIWrapperProcess when |separate| is true, else a new AIWrapper; logs the choice.
  static AIWrapperBase* instance(bool separate);

  virtual ~AIWrapperBase() = default;

  // Whether operations go to another process (the per-frame effect hook then never runs).
  virtual bool IsForwarding() const { return false; }

  virtual int orrery_effect_init(const char* work_dir, const char* model_dir) = 0;
  virtual int orrery_effect_destroy() = 0;
  virtual int orrery_effect_reload(const char* effect_dir) = 0;
  virtual int orrery_effect_openBeauty(const char* effect_dir) = 0;
  virtual int orrery_effect_openWhiteFilter(const char* effect_dir) = 0;
  virtual int orrery_effect_setIntensity(int type, float intensity) = 0;
  // |in| and |out| hold width x height x 1.5 bytes; 0 means |out| holds the processed frame.
  virtual int orrery_effect_process(int reserved,
                                    int width,
                                    int height,
                                    const uint8_t* in,
                                    uint8_t* out) = 0;
  virtual bool orrery_effect_is_inited() = 0;
  virtual int orrery_effect_enable(bool enable) = 0;
  virtual bool orrery_effect_is_enable() = 0;
  virtual int orrery_hand_init(const char* model_dir) = 0;
  virtual void orrery_hand_destroy() = 0;
  virtual int orrery_hand_detect(int reserved,
                                 int width,
                                 int height,
                                 const uint8_t* i420,
                                 HandResult* result) = 0;
};
