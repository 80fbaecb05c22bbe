// The host's PageCore::IInterfaceCallback: logs every call; capture requests answer "{}".
#pragma once

#include "ceflib/common/browser/interface_callback.h"
#include "tests/e2e/pagecore_host/event_log.h"

namespace pagecore_host {

// Passed to PageCore::SetCallback as a plain pointer, so the host keeps it alive until it sets
// another callback or null. It borrows the log, which must outlive it. Overrides with an empty
// body here leave no trace in the log, so a test can't wait for them.
class HostCallback : public PageCore::IInterfaceCallback {
 public:
  explicit HostCallback(EventLog* log) : log_(log) {}

  void OnQosEvent(const char* event_id, const char* data) override;
  void OnLog(const char* text) override;
  void OnPageChange(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  void OnReserved4(int32_t, int32_t) override {}
  bool SetShadow(bool shadow) override;
  void SetCloudConfig(__tagCloudConfig_SliceCheck config) override {}
  void OnEnterWebClass(const char*,
                       const char*,
                       const char*,
                       const char*,
                       const char*,
                       const char*,
                       const char*) override;
  void OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void OnNewTab(const char* url, const char* title) override;
  void OnCloseApp() override;
  void OnExitClass() override;
  // The buffer is an output: the answer is copied into it with no length check, so the caller
  // provides the room.
  void OnCaptureScreen(char* buffer) override;
  void OnCaptureWindow(const char*, const char*, const char*, const char*, char* buffer) override;
  void OnReserved14(int32_t) override {}
  void OnReserved15(int32_t) override {}

 private:
  EventLog* log_;
};

}  // namespace pagecore_host
