// A renderer's dispatcher of what its own extension process sends (one per process): keeps
// the callbacks of pending method calls under ids 1, 2, 3, ... and calls each at most once
// with the answer's "msg" text; hands events and frames to the registered sinks.
// Callbacks are added and replies dispatched on the renderer thread; frames arrive on the
// channel's receive thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ceflib/common/ipc/data_dispatch.h"
#include "include/cef_base.h"

namespace ipc {

class DataDispatchRender : public DataDispatch {
 public:
  // Called with the two handles given to AddCallback and the answer's "msg" as JSON text.
  using ReplyFunction = void (*)(CefRefPtr<CefBaseRefCounted> first,
                                 CefRefPtr<CefBaseRefCounted> second,
                                 const std::string& text);

  static DataDispatchRender* GetInstance();

  // The interface's form answers 0 here; calls store a reply function with the form below.
  using DataDispatch::AddCallback;
  // Stores an entry under the last id + 1 and answers that id. The entry holds a reference
  // on each handle until its answer comes.
  int AddCallback(ReplyFunction function,
                  CefRefPtr<CefBaseRefCounted> first,
                  CefRefPtr<CefBaseRefCounted> second);
  // Routes a reply text to OnMethodSucceed or OnMethodError; anything else is dropped.
  void OnReply(const std::string& text);

  void OnExtensionEvent(const std::string& extension_id,
                        const std::string& name,
                        const std::string& data) override;
  void OnVideoFrame(const VideoFrameArgs& frame) override;
  void OnMethodSucceed(const Json::Value& reply) override;
  void OnMethodError(const Json::Value& reply) override;

  // Entries still waiting for their answer.
  size_t PendingCallbacks() const;

 private:
  struct Entry {
    ReplyFunction function = nullptr;
    CefRefPtr<CefBaseRefCounted> first;
    CefRefPtr<CefBaseRefCounted> second;
  };

  DataDispatchRender() = default;
  void Answer(const Json::Value& reply, bool error);

  mutable std::mutex mutex_;
  std::map<int, Entry> callbacks_;
  int last_id_ = 0;
};

}  // namespace ipc
