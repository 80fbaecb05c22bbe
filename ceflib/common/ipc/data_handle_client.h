// The client end's decoder of extension payloads: kind 1 (video frame), 3 (extension
// event) and 4 (method reply); other kinds are dropped. Every length inside a payload is
// checked against the payload before anything is read (a payload that fails is dropped
// and counted). The three handlers do nothing here; the browser's and the renderer's
// decoders override them. Runs on the channel's receive thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ceflib/common/ipc/data_handle.h"
#include "ceflib/common/ipc/frame_codec.h"

namespace ipc {

class DataHandleClient : public DataHandle {
 public:
  ~DataHandleClient() override = default;
  void HandleData(const char* data, int length) override;

  virtual void OnMethodReply(const std::string& text) {}
  virtual void OnExtensionEvent(const std::string& extension_id,
                                const std::string& name,
                                const std::string& data) {}
  // The frame's views point into the payload, valid only during the call.
  virtual void OnVideoFrame(const VideoFrameView& frame) {}

  // Payloads dropped because a length did not fit.
  uint64_t dropped() const { return dropped_; }

 private:
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace ipc
