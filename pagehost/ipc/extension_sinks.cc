/*
 * Holds at most one event sink per known owner and a single frame sink. Each delivery copies the
 * sink under the mutex and calls the copy after unlocking, so a sink may set or clear sinks
 * itself. A sink cleared in between can still receive the delivery already under way.
 */
#include "pagehost/ipc/extension_sinks.h"

namespace ipc {

namespace {

bool KnownOwner(const std::string& owner) {
  return owner == kOwnerVela || owner == kOwnerAI;
}

}  // namespace

ExtensionSinks* ExtensionSinks::GetInstance() {
  static ExtensionSinks* instance = new ExtensionSinks();
  return instance;
}

bool ExtensionSinks::SetEventSink(const std::string& owner, EventSink sink) {
  if (!KnownOwner(owner))
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function is erased instead of stored, so DeliverEvent can call what it finds without
  // testing it. A second sink for the same owner replaces the first.
  if (sink)
    event_sinks_[owner] = std::move(sink);
  else
    event_sinks_.erase(owner);
  return true;
}

void ExtensionSinks::SetFrameSink(FrameSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_sink_ = std::move(sink);
}

bool ExtensionSinks::DeliverEvent(const std::string& owner,
                                  const std::string& name,
                                  const std::string& data) {
  if (!KnownOwner(owner))
    return false;
  EventSink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = event_sinks_.find(owner);
    if (it == event_sinks_.end())
      return false;
    sink = it->second;
  }
  sink(name, data);
  return true;
}

bool ExtensionSinks::DeliverFrame(const VideoFrameArgs& frame) {
  if (frame.width < 1 || frame.height < 1)
    return false;
  FrameSink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = frame_sink_;
  }
  if (!sink)
    return false;
  sink(frame);
  return true;
}

}  // namespace ipc
