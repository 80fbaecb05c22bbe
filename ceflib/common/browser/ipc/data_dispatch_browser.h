// The browser process's dispatcher (one per process): keeps the live browsers, sends every
// extension event to each of them, sends a method reply to the browser its callback names
// (dropped when that browser has closed), and hands video frames to the frame sink, by
// default the engine layer's frame entry, which copies each frame once on its way to the
// pages. Every use of the browser set holds the dispatcher's lock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ceflib/common/ipc/data_dispatch.h"
#include "include/cef_browser.h"

namespace ipc {

class DataDispatchBrowser : public DataDispatch {
 public:
  using FrameSink = std::function<void(const VideoFrameArgs& frame)>;

  static DataDispatchBrowser* GetInstance();

  void AddBrowser(CefRefPtr<CefBrowser> browser) override;
  void RemoveBrowser(CefRefPtr<CefBrowser> browser) override;

  void OnExtensionEvent(const std::string& extension_id,
                        const std::string& name,
                        const std::string& data) override;
  void OnVideoFrame(const VideoFrameArgs& frame) override;
  void OnMethodSucceed(const Json::Value& reply) override;
  void OnMethodError(const Json::Value& reply) override;

  // Routes a reply text: "OnMethodSucceed" or "OnMethodError"; anything else is dropped.
  void DispatchMethodReply(const std::string& text);
  static void SendMethodReply(const std::string& message_name,
                              int callback_id,
                              int error_code,
                              const std::string& text,
                              CefRefPtr<CefBrowser> browser);

  // Replaces the frame sink (null: the engine layer's entry again).
  void SetFrameSink(FrameSink sink);

 private:
  DataDispatchBrowser() = default;
  void SendReply(const Json::Value& reply, bool error);

  std::mutex mutex_;
  std::map<CefBrowser*, CefRefPtr<CefBrowser>> browsers_;
  std::mutex sink_mutex_;
  FrameSink sink_;
};

}  // namespace ipc
