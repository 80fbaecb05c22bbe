// LookHubClient: one effect-platform configuration and platform object built through the
// function table, and the few platform requests the effect panels make. The platform answers
// on its own threads through the adapters below, which hand the host function a pointer to
// the reference and release the reference once it returns.
//
// Every handle the client receives (builder, setters' results, enum entries, converter,
// helper instances) is released once; the configuration and the platform object are
// released when the client goes.
#pragma once

#include <cstdint>

#include "liveclass/rtc/lookhub_table.h"

// The configuration the client builds; a null text is left out or replaced by the default
// the client gives it.
struct LookHubSettings {
  const char* accessKey = nullptr;
  const char* appID = nullptr;  // "0" when null
  const char* appVersion = "1.0.0";
  const char* platform = "android";
  const char* deviceId = "0";
  const char* deviceType = "MI 8";
  const char* sdkVersion = nullptr;
  const char* spare = nullptr;  // not used
  const char* hosts = nullptr;
  const char* channel = nullptr;
  const char* effectDir = nullptr;
  int32_t retryCount = 3;    // passed only when above 0
  int32_t modelFileEnv = 0;  // 1 TEST, anything else ONLINE
  int32_t modelType = 1;     // non-zero ORIGIN, zero ZIP
  LkPlainFunction monitorReport = nullptr;
};

class LookHubClient {
 public:
  // The host's answer functions: the result (a pointer to the reference, or null), the
  // failure (the result or null, the error reference) and the progress (0.0 to 1.0).
  using ResultFunction = void (*)(LkRef* result, void* context);
  using FailureFunction = void (*)(LkRef* result, LkRef error, void* context);
  using ProgressFunction = void (*)(double progress, void* context);

  explicit LookHubClient(const LookHubSettings& settings);
  ~LookHubClient();
  LookHubClient(const LookHubClient&) = delete;
  LookHubClient& operator=(const LookHubClient&) = delete;

  void FetchEffect(LkRef effect,
                   ResultFunction success,
                   void* success_context,
                   ProgressFunction progress,
                   void* progress_context,
                   FailureFunction failure,
                   void* failure_context);
  void UniformFetchEffectList(const char* panel,
                              bool flag,
                              ResultFunction success,
                              void* success_context,
                              FailureFunction failure,
                              void* failure_context);
  void InitAlgorithmResources(void* first, const char* folder, void* second);
  void SetPlatformLogger(LkLogFunction log);
  bool IsEffectReady(LkRef effect);

  // Null when the platform object could not be made (no JSON converter in the table).
  LkRef hub() const { return hub_; }
  LkRef config() const { return config_; }

  // The adapters the platform calls with the host function and its context.
  static void SuccessAdapter(void* result, void* function, void* context);
  static void ListSuccessAdapter(void* result, void* function, void* context);
  static void FailureAdapter(void* result, void* error, void* function, void* context);

 private:
  LookHubTable table_;
  LkRef hub_;
  LkRef config_;
};
