// Where decoded replies, events and frames go in a process: the browser's dispatcher sends
// them to its renderers and the engine layer's frame path, a renderer's to its pages.
// Every operation does nothing here (AddCallback answers 0). The operations are declared
// in the order of the dispatcher's interface, the destructor last.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "include/cef_base.h"
#include "include/cef_browser.h"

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
  // Keeps a pending call's reply target under a new id and answers it; the renderer's
  // dispatcher has its own form, the browser's keeps nothing.
  virtual int AddCallback(int callback,
                          CefRefPtr<CefBaseRefCounted> first,
                          CefRefPtr<CefBaseRefCounted> second) {
    return 0;
  }
  // A browser created, and one about to close (the browser process's dispatcher).
  virtual void AddBrowser(CefRefPtr<CefBrowser> browser) {}
  virtual void RemoveBrowser(CefRefPtr<CefBrowser> browser) {}
  virtual void OnExtensionEvent(const std::string& extension_id,
                                const std::string& name,
                                const std::string& data) {}
  virtual void OnVideoFrame(const VideoFrameArgs& frame) {}
  virtual void OnMethodSucceed(const Json::Value& reply) {}
  virtual void OnMethodError(const Json::Value& reply) {}
  virtual ~DataDispatch() = default;
};

}  // namespace ipc
