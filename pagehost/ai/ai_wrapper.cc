/*
 * Forwards operations to the library's global functions and counts which wrappers use the hand
 * models. Hand init takes a wrapper's hold; hand destroy and the destructor both give it back
 * through ReleaseHand. The per-object flag and the process-wide counter change together under one
 * mutex, so a wrapper counts once at most.
 */
#include "pagehost/ai/ai_wrapper.h"

#include <mutex>
#include <string>

#include "ceflib/common/util/events.h"

namespace {

void Log(const char* operation) {
  util::SCString(std::string("AIWrapper::") + operation, "");
}

// The library's hand models serve the whole process: the wrappers (one per frame's AI
// object) that hold them, counted so that the models go with the last of them.
std::mutex g_hand_users_mutex;
int g_hand_users = 0;

}  // namespace

AIWrapper::AIWrapper() {
  util::SCString("AIWrapper::AIWrapper", "");
}

AIWrapper::~AIWrapper() {
  ReleaseHand();
}

void AIWrapper::ReleaseHand() {
  std::lock_guard<std::mutex> lock(g_hand_users_mutex);
  if (!holds_hand_)
    return;
  holds_hand_ = false;
  // With two holders, the first release takes the count from 2 to 1 and the models stay; the
  // second reaches 0 and frees them. The lock is still held here, so no other wrapper's init can
  // slip in before the library call.
  if (--g_hand_users == 0)
    ::orrery_hand_destroy();
}

int AIWrapper::orrery_effect_init(const char*, const char*) {
  Log("orrery_effect_init");
  // Without the leading :: the name would find this member, and the method would call itself
  // without end.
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
  std::lock_guard<std::mutex> lock(g_hand_users_mutex);
  // A repeated init reaches the library again but is not counted twice. The hold is taken whatever
  // the library returns.
  if (!holds_hand_) {
    holds_hand_ = true;
    ++g_hand_users;
  }
  return ::orrery_hand_init(model_dir);
}

void AIWrapper::orrery_hand_destroy() {
  Log("orrery_hand_destroy");
  ReleaseHand();
}

int AIWrapper::orrery_hand_detect(int reserved,
                                  int width,
                                  int height,
                                  const uint8_t* i420,
                                  HandResult* result) {
  return ::orrery_hand_detect(reserved, width, height, i420, result);
}
