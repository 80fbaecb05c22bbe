// PageCore::IInterfaceCallback: the host's one process-wide callback, through which PageCore
// asks the host to act (open a tab, close the program, enter a class, capture the screen).
// The host registers it with PageCore::SetCallback before the engine starts and removes it
// (null) after the engine has stopped; PageCore calls it on the engine's UI thread. Texts
// are NUL-terminated UTF-8 owned by PageCore and valid only during the call. The
// operations' order is part of the host interface.
#pragma once

#include <cstdint>

#include "ceflib/common/browser/pagecore_export.h"

// Passed by value to SetCloudConfig; PageCore neither fills nor reads it.
struct PAGECORE_EXPORT __tagCloudConfig_SliceCheck {
  __tagCloudConfig_SliceCheck();
  __tagCloudConfig_SliceCheck(const __tagCloudConfig_SliceCheck&) = default;
  __tagCloudConfig_SliceCheck& operator=(const __tagCloudConfig_SliceCheck& other);
  __tagCloudConfig_SliceCheck& operator=(__tagCloudConfig_SliceCheck&& other);

  bool flag;
  int32_t value1;
  int32_t value2;
};

namespace PageCore {

class PAGECORE_EXPORT IInterfaceCallback {
 public:
  IInterfaceCallback();
  IInterfaceCallback(const IInterfaceCallback& other);
  IInterfaceCallback& operator=(const IInterfaceCallback& other);
  IInterfaceCallback& operator=(IInterfaceCallback&& other);

  virtual void OnQosEvent(const char* event_id, const char* data) = 0;
  virtual void OnLog(const char* text) = 0;
  virtual void OnPageChange(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual void OnReserved4(int32_t, int32_t) = 0;
  virtual bool SetShadow(bool shadow) = 0;
  virtual void SetCloudConfig(__tagCloudConfig_SliceCheck config) = 0;
  virtual void OnEnterWebClass(const char*,
                               const char*,
                               const char*,
                               const char*,
                               const char*,
                               const char*,
                               const char*);
  virtual void OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual void OnNewTab(const char* url, const char* title) = 0;
  virtual void OnCloseApp() = 0;
  virtual void OnExitClass() = 0;
  // |buffer| holds 256 zero bytes; the host writes a NUL-terminated text into it.
  virtual void OnCaptureScreen(char* buffer) = 0;
  virtual void OnCaptureWindow(const char*,
                               const char*,
                               const char*,
                               const char*,
                               char* buffer) = 0;
  virtual void OnReserved14(int32_t) = 0;
  virtual void OnReserved15(int32_t) = 0;

 protected:
  // The host owns its object; PageCore never deletes it.
  ~IInterfaceCallback() = default;
};

// Registers the host's callback (null removes it). Not owned.
PAGECORE_EXPORT void SetCallback(IInterfaceCallback* callback);
// The registered callback, or null (for PageCore's own handlers).
IInterfaceCallback* GetCallback();

}  // namespace PageCore
