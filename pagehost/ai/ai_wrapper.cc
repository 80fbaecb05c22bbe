#include "pagehost/ai/ai_wrapper.h"

#include <string>

#include "ceflib/common/util/events.h"

namespace {

void Log(const char* operation) {
  util::SCString(std::string("AIWrapper::") + operation, "");
}

}  // namespace

AIWrapper::AIWrapper() {
  util::SCString("AIWrapper::AIWrapper", "");
}

int AIWrapper::orrery_effect_init(const char*, const char*) {
  Log("orrery_effect_init");
  return ::orrery_effect_init(0, 0);
}

int AIWrapper::orrery_effect_destroy() {
  Log("orrery_effect_destroy");
  return ::orrery_effect_destroy();
}

int AIWrapper::orrery_effect_reload(const char*) {
  Log("orrery_effect_reload");
  return ::orrery_effect_reload(0);
}

int AIWrapper::orrery_effect_openBeauty(const char*) {
  Log("orrery_effect_openBeauty");
  return ::orrery_effect_openBeauty(0);
}

int AIWrapper::orrery_effect_openWhiteFilter(const char*) {
  Log("orrery_effect_openWhiteFilter");
  return ::orrery_effect_openWhiteFilter(0);
}

int AIWrapper::orrery_effect_setIntensity(int type, float intensity) {
  Log("orrery_effect_setIntensity");
  return ::orrery_effect_setIntensity(type, intensity);
}

int AIWrapper::orrery_effect_process(int reserved,
                                     int width,
                                     int height,
                                     const uint8_t* in,
                                     uint8_t* out) {
  return ::orrery_effect_process(reserved, width, height, in, out);
}

bool AIWrapper::orrery_effect_is_inited() {
  return ::orrery_effect_is_inited() != 0;
}

int AIWrapper::orrery_effect_enable(bool enable) {
  Log("orrery_effect_enable");
  return ::orrery_effect_enable(enable ? 1 : 0);
}

bool AIWrapper::orrery_effect_is_enable() {
  return ::orrery_effect_is_enable() != 0;
}

int AIWrapper::orrery_hand_init(const char* model_dir) {
  Log("orrery_hand_init");
  return ::orrery_hand_init(model_dir);
}

void AIWrapper::orrery_hand_destroy() {
  Log("orrery_hand_destroy");
  ::orrery_hand_destroy();
}

int AIWrapper::orrery_hand_detect(int reserved,
                                  int width,
                                  int height,
                                  const uint8_t* i420,
                                  HandResult* result) {
  return ::orrery_hand_detect(reserved, width, height, i420, result);
}
