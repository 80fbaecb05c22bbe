// The contract between the extension program and its built-in extensions. Texts are
// NUL-terminated; the lengths given beside them travel unchanged. No interface owns the
// objects it is handed.
#pragma once

#include <cstdint>

#include "velartc/vela_records.h"

namespace sdk {
namespace extension {

// IExtension::CallMethod's answer for a call that is over when it returns.
constexpr int kCallEnded = 1;

// The answer of one call. An extension answers at most once, at once or later from any
// thread; the object stays valid until it has answered.
class IExtensionMethodCallback {
 public:
  virtual ~IExtensionMethodCallback() = default;
  virtual void OnMethodError(int error_code, const char* message, int length) = 0;
  virtual void OnMethodSucceed(const char* message, int length) = 0;
};

// Events of one extension id to the channel's client; callable from any thread.
class IExtensionEventNotify {
 public:
  virtual ~IExtensionEventNotify() = default;
  virtual void Notify(const char* name, int name_length, const char* data, int data_length) = 0;
};

class IExtensionMediaStreamDelegate {
 public:
  virtual ~IExtensionMediaStreamDelegate() = default;
  // Sends the frame of the user |user_id| to the client.
  virtual void PushVideoFrame(const char* user_id, const velartc::VideoFrame& frame) = 0;
};

class IExtensionManager {
 public:
  virtual ~IExtensionManager() = default;
  virtual IExtensionMediaStreamDelegate* GetMediaStreamDelegate() = 0;
};

class IExtension {
 public:
  virtual ~IExtension() = default;
  virtual int SetHost(IExtensionManager* manager, IExtensionEventNotify* notify) = 0;
  virtual int Uninitialize() = 0;
  // Answers kCallEnded when the call is over once this returns: it has been answered, or
  // never will be, and |callback| is not used again. Any other value keeps |callback|
  // valid until the extension answers through it.
  virtual int CallMethod(const char* method,
                         int method_length,
                         const char* args,
                         int args_length,
                         IExtensionMethodCallback* callback) = 0;
};

}  // namespace extension
}  // namespace sdk
