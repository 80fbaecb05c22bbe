// Where a renderer hands the extensions' events and video frames: the real-time side
// registers for owner "vela" and for frames, the AI side for owner "AI". Both the
// renderer's own channel (DataDispatchRender) and the browser's relay (BrowserCallRelay)
// deliver here. Sinks may be set and cleared from any thread; a sink is called outside the
// lock, on the delivering thread (events on the renderer thread, frames on the channel's
// receive thread, with planes valid only during the call).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ceflib/common/ipc/data_dispatch.h"

namespace ipc {

inline constexpr char kOwnerVela[] = "vela";
inline constexpr char kOwnerAI[] = "AI";

class ExtensionSinks {
 public:
  using EventSink = std::function<void(const std::string& name, const std::string& data)>;
  using FrameSink = std::function<void(const VideoFrameArgs& frame)>;

  static ExtensionSinks* GetInstance();

  // |owner| is "vela" or "AI"; other owners are refused. A null sink clears.
  bool SetEventSink(const std::string& owner, EventSink sink);
  void SetFrameSink(FrameSink sink);

  // False when the owner is neither "vela" nor "AI", or nobody registered for it.
  bool DeliverEvent(const std::string& owner, const std::string& name, const std::string& data);
  // False when the frame has no picture or nobody registered.
  bool DeliverFrame(const VideoFrameArgs& frame);

 private:
  ExtensionSinks() = default;

  std::mutex mutex_;
  std::map<std::string, EventSink> event_sinks_;
  FrameSink frame_sink_;
};

}  // namespace ipc
