// liborrery.so's thirteen exports. The hand functions forward to the process-wide
// HandHelper, created by the first orrery_hand_init and kept until the process ends; the
// effect functions do nothing and answer fixed values.
#include <atomic>
#include <mutex>

#include "orrery/hand_helper.h"
#include "orrery/include/orrery_api.h"

namespace {

std::mutex g_helper_creation;
std::atomic<orrery::HandHelper*> g_helper{nullptr};

// Effect flags: enabled starts at 1; inited is never set.
std::atomic<char> g_effect_enabled{1};
const char g_effect_inited = 0;

int NoEffect() {
  return 0;
}

}  // namespace

extern "C" {

int orrery_hand_init(const char* model_folder) {
  orrery::HandHelper* helper = g_helper.load();
  if (!helper) {
    // Creation under a lock, so two first calls from different threads make one helper.
    std::lock_guard<std::mutex> lock(g_helper_creation);
    helper = g_helper.load();
    if (!helper) {
      helper = new orrery::HandHelper();
      helper->StopWorkerAtExit();
      g_helper.store(helper);
    }
  }
  helper->Init(model_folder ? model_folder : "");
  return 0;
}

int orrery_hand_detect(int reserved,
                       int width,
                       int height,
                       const uint8_t* i420,
                       OrreryHandResult* out) {
  orrery::HandHelper* helper = g_helper.load();
  if (!helper)
    return 0;
  return helper->Detect(reserved, width, height, i420, out);
}

void orrery_hand_destroy() {
  orrery::HandHelper* helper = g_helper.load();
  if (helper)
    helper->Destroy();
}

int orrery_effect_init(int, int) {
  return NoEffect();
}
int orrery_effect_destroy() {
  return NoEffect();
}
int orrery_effect_reload(int) {
  return NoEffect();
}
int orrery_effect_openBeauty(int) {
  return NoEffect();
}
int orrery_effect_openWhiteFilter(int) {
  return NoEffect();
}
int orrery_effect_setIntensity(int, float) {
  return NoEffect();
}
int orrery_effect_process(int, int, int, const uint8_t*, uint8_t*) {
  return NoEffect();
}
char orrery_effect_is_inited() {
  return g_effect_inited;
}
int orrery_effect_enable(char on) {
  g_effect_enabled.store(on);
  return 0;
}
char orrery_effect_is_enable() {
  return g_effect_enabled.load();
}

}  // extern "C"
