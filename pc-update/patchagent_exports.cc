// The four exported functions. No exception leaves them: every failure is a result code.
#include "pc-update/patchagent.h"

#include <memory>

#include "pc-update/update_agent.h"

namespace {

std::unique_ptr<UpdateAgent> g_agent;

}  // namespace

extern "C" {

PATCHAGENT_EXPORT int32_t InitSdk(const char* config,
                                  void* user_data,
                                  UpdateEventCallback callback) {
  try {
    if (!g_agent)
      g_agent = std::make_unique<UpdateAgent>(user_data, callback);
    return g_agent->Init(config);
  } catch (...) {
    return -1;
  }
}

PATCHAGENT_EXPORT int32_t ExcuteWork(int32_t type, const char* text) {
  if (!g_agent)
    return -100;
  try {
    return g_agent->Execute(type, text);
  } catch (...) {
    return -5;
  }
}

PATCHAGENT_EXPORT bool IsWorking() {
  try {
    return g_agent && g_agent->IsWorking();
  } catch (...) {
    return false;
  }
}

PATCHAGENT_EXPORT void ReleaseSdk() {
  // From inside the callback this would wait for the thread that is running it.
  if (!g_agent || UpdateAgent::InsideCallback())
    return;
  try {
    g_agent.reset();
  } catch (...) {
  }
}

}  // extern "C"
