// CInterfaceCallbackImpl: the main program's answer to PageCore's host callback. It turns
// PageCore's events into the program's reports and log lines and into the main window's
// signals (entering a web class, a new tab, leaving a class). PageCore calls it on the
// engine's UI thread, which is the GUI thread; it keeps no state of its own.
#pragma once

#include <cstdint>

#include "ceflib/common/browser/interface_callback.h"

// While true (the start value) SetShadow's argument replaces it; once false it stays false.
extern bool shadowEnabled;

// The program's copy of the cloud's slice-check setting (flag false, 10000, 8000 at start).
__tagCloudConfig_SliceCheck& sliceCheckConfig();

class CInterfaceCallbackImpl : public PageCore::IInterfaceCallback {
 public:
  CInterfaceCallbackImpl();
  virtual ~CInterfaceCallbackImpl();

  void OnQosEvent(const char* event_id, const char* data) override;
  void OnLog(const char* text) override;
  void OnPageChange(int32_t x,
                    int32_t y,
                    int32_t width,
                    int32_t height,
                    int32_t minWidth,
                    int32_t minHeight) override;
  void OnReserved4(int32_t, int32_t) override;
  // Answers the shadow state after the change.
  bool SetShadow(bool shadow) override;
  void SetCloudConfig(__tagCloudConfig_SliceCheck config) override;
  void OnEnterWebClass(const char* url,
                       const char* type,
                       const char* classID,
                       const char* vararorID,
                       const char* authorization,
                       const char* parentId,
                       const char* token) override;
  void OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  void OnNewTab(const char* url, const char* title) override;
  void OnCloseApp() override;
  void OnExitClass() override;
  void OnCaptureScreen(char* buffer) override;
  void OnCaptureWindow(const char*, const char*, const char*, const char*, char* buffer) override;
  void OnReserved14(int32_t) override;
  void OnReserved15(int32_t) override;
};
