// The contract between the extension program and its built-in extensions. Texts are
// NUL-terminated; the lengths given beside them travel unchanged. No interface owns the
// objects it is handed.
#pragma once

#include <cstdint>

namespace sdk {
namespace extension {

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

// One video frame as the host reads it from the real-time engine's frame record.
struct VideoFrame {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t y_stride = 0;
  int32_t u_stride = 0;
  int32_t v_stride = 0;
  const uint8_t* y_buffer = nullptr;
  const uint8_t* u_buffer = nullptr;
  const uint8_t* v_buffer = nullptr;
  int32_t rotation = 0;
  int64_t render_time_ms = 0;
};

class IExtensionMediaStreamDelegate {
 public:
  virtual ~IExtensionMediaStreamDelegate() = default;
  // Sends the frame of the user |user_id| to the client.
  virtual void PushVideoFrame(const char* user_id, const VideoFrame& frame) = 0;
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
  virtual int CallMethod(const char* method,
                         int method_length,
                         const char* args,
                         int args_length,
                         IExtensionMethodCallback* callback) = 0;
};

}  // namespace extension
}  // namespace sdk
