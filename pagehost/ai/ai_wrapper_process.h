// AIWrapperProcess: the AI operations sent to the extension program's "AI" extension. Each
// sending operation becomes one "CallMethod" request with its arguments as styled JSON,
// over pagehost's own channel while that is up, else through the browser's relay, chosen
// afresh for every request (the same road the live class's requests take, so hand
// initialisation reaches the extension that receives the camera). Results are fixed:
// nothing waits for an answer, except orrery_effect_is_inited, whose answer may clear the
// process-wide effect-initialised flag. Per-frame operations send nothing.
//
// Threads: the renderer thread only (the relay and its callback table take no lock).
#pragma once

#include <string>

#include "pagehost/ai/ai_wrapper_base.h"

class AIWrapperProcess : public AIWrapperBase {
 public:
  // The module the requests go to.
  static constexpr char kModule[] = "AI";

  bool IsForwarding() const override { return true; }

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

  // The reply to orrery_effect_is_inited: anything but an object with a boolean "ret"
  // clears the effect-initialised flag; otherwise it stays as it is.
  static void get_orrery_effect_status(const std::string& reply);
  // The process-wide effect-initialised flag (tests set it back).
  static bool effect_inited();
  static void set_effect_inited(bool inited);

 private:
  // Sends |method| with |args| and logs "AIWrapperProcess::<method>".
  static void Send(const char* method, const std::string& args);
};
