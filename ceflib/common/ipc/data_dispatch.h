// Where decoded replies, events and frames go in a process: the browser's dispatcher sends
// them to its renderers and the engine layer's frame path, a renderer's to its pages.
// Every operation does nothing here.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

namespace ipc {

// One decoded I420 picture; the planes point into the payload, valid only during a call.
struct VideoFrameArgs {
  std::string name;
  int type = 0;
  int width = 0;
  int height = 0;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int rotation = 0;
  int64_t render_time = 0;
};

class DataDispatch {
 public:
  virtual ~DataDispatch() = default;
  virtual void OnExtensionEvent(const std::string& extension_id,
                                const std::string& name,
                                const std::string& data) {}
  virtual void OnVideoFrame(const VideoFrameArgs& frame) {}
  virtual void OnMethodSucceed(const Json::Value& reply) {}
  virtual void OnMethodError(const Json::Value& reply) {}
};

}  // namespace ipc
