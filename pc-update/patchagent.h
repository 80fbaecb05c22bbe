// The update agent's C interface: the browser host's update driver starts the update
// worker through InitSdk, sends it commands through ExcuteWork and hears back through
// the one callback. Nothing else leaves the library.
#pragma once

#include <cstdint>

#define PATCHAGENT_EXPORT __attribute__((visibility("default")))

// Codes handed to the callback.
enum UpdateEventCode : int32_t {
  EVENT_MSG_ERROR = 0,
  EVENT_UPDATE_ERROR = 1,
  EVENT_SDK_LOG = 2,
  EVENT_DOWNLOAD_PROGRESS = 5,
  EVENT_DOWNLOAD_RESULT = 6,
  EVENT_APP_RESTART = 7,
  EVENT_APP_RELOAD = 8,
  EVENT_APP_EXIT = 9,
  EVENT_INSTALL_PROGRESS = 16,
  EVENT_INSTALL_RESULT = 17,
  EVENT_WORKER_INITED = 18,
};

extern "C" {

// The text is never null and lives only for the call.
typedef void (*UpdateEventCallback)(void* user_data, int32_t code, const char* text);

PATCHAGENT_EXPORT int32_t InitSdk(const char* config,
                                  void* user_data,
                                  UpdateEventCallback callback);
PATCHAGENT_EXPORT int32_t ExcuteWork(int32_t type, const char* text);
PATCHAGENT_EXPORT bool IsWorking();
PATCHAGENT_EXPORT void ReleaseSdk();

}  // extern "C"
