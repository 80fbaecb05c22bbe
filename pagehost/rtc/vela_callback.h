// VelaCallback: the renderer's one receiver of what the separate real-time process sends
// back. Events of the extension "vela" (a name and a JSON text) are looked up in a fixed
// table, checked member by member and turned into the engine event the in-process engine
// would have raised, on the live-class bridge held here; video frames go to that bridge's
// frame observer. It routes to the newest bridge: each new bridge takes the place of the
// one before, and a bridge's release lets go only while it is the one held, so closing one
// page does not silence another page's class.
//
// The reply handlers (vela_callback_replies.cc) turn the extension's answers to the
// page-reply requests into the page callback's one argument; they touch neither the
// instance nor the bridge.
//
// Threads: events, SetBridge and Clear on the renderer thread; frames on the channel's
// receive thread. The held bridge is swapped under a lock and frames are handed to it
// under the same lock, so once Clear returns no frame reaches that bridge, and its last
// reference is never dropped on the receive thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "include/cef_base.h"
#include "include/cef_v8.h"

class VelaBridge;

class VelaCallback {
 public:
  // One reply handler: the page's function, its context and the answer's "msg" text.
  using ReplyHandler = void (*)(CefRefPtr<CefV8Value> function,
                                CefRefPtr<CefV8Context> context,
                                std::string answer);
  // One event row: the event's data text.
  using EventHandler = std::function<void(VelaCallback& self, const std::string& data)>;

  // The process's one instance, made on the first call and never destroyed.
  static VelaCallback* GetInstance();

  // From now on events go to |bridge|.
  void SetBridge(CefRefPtr<VelaBridge> bridge);
  // Lets go of |bridge| when it is the one held; logs "VelaCallback::Clear".
  void Clear(VelaBridge* bridge);
  CefRefPtr<VelaBridge> bridge() const;

  // An event of the extension "vela": an unknown name (also one differing only in case) is
  // ignored without a log line; a text that does not parse, a root that is not an object or
  // a member missing or of another type drops the event.
  void OnCallMethod(const std::string& name, const std::string& data);
  // A frame of the extension program (planes valid during the call only): to the held
  // bridge's frame observer, nothing without one.
  void OnVideoFrame(const std::string& name,
                    int type,
                    int width,
                    int height,
                    int y_stride,
                    int u_stride,
                    int v_stride,
                    const uint8_t* y,
                    const uint8_t* u,
                    const uint8_t* v,
                    int rotation,
                    int64_t render_time);

  // Registers the receiver for events of "vela" and for frames with the extension sinks.
  static void Install();

  // Runs |call| on the held bridge when there is one (renderer thread).
  template <typename Call>
  void WithBridge(Call call) {
    CefRefPtr<VelaBridge> held = bridge();
    if (held)
      call(held.get());
  }

  // Reply handlers. Each logs its own name with the answer, calls the function (on the
  // renderer thread only, inside its context) with one value: the value built from the
  // answer, or its fallback when the answer is not a JSON object or a member has another
  // type (device lists: []; volumes: -2; version: the integer 0; hand detection: -1).
  static void getAudioRecordingDevices(CefRefPtr<CefV8Value> function,
                                       CefRefPtr<CefV8Context> context,
                                       std::string answer);
  static void getVideoDevices(CefRefPtr<CefV8Value> function,
                              CefRefPtr<CefV8Context> context,
                              std::string answer);
  static void getAudioPlaybackDevices(CefRefPtr<CefV8Value> function,
                                      CefRefPtr<CefV8Context> context,
                                      std::string answer);
  static void getAudioPlaybackVolume(CefRefPtr<CefV8Value> function,
                                     CefRefPtr<CefV8Context> context,
                                     std::string answer);
  static void getAudioRecordingVolume(CefRefPtr<CefV8Value> function,
                                      CefRefPtr<CefV8Context> context,
                                      std::string answer);
  static void getVersion(CefRefPtr<CefV8Value> function,
                         CefRefPtr<CefV8Context> context,
                         std::string answer);
  static void startHandDetect(CefRefPtr<CefV8Value> function,
                              CefRefPtr<CefV8Context> context,
                              std::string answer);
  static void stopHandDetect(CefRefPtr<CefV8Value> function,
                             CefRefPtr<CefV8Context> context,
                             std::string answer);

  size_t event_count() const { return handler_map_.size(); }

 private:
  VelaCallback();
  // Fills handler_map_ with every event row (vela_callback_events.cc).
  void InitHandlerMap();

  // Adds the effect-platform and sticker answer rows (vela_callback_answers.cc).
  void AddAnswerRows();
  std::map<std::string, EventHandler> handler_map_;
  mutable std::mutex mutex_;
  CefRefPtr<VelaBridge> bridge_;  // under mutex_
};
