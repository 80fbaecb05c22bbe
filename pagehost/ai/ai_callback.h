// AICallback: the renderer's one receiver of the "AI" extension's events, which reach it
// from pagehost's own channel and from the browser's relay (registered with
// ExtensionSinks for owner "AI"). "OnProcessHand" is turned back into a hand result and
// handed to the attached AI bridge; other names are ignored.
//
// Threads: events arrive on the renderer thread on both roads; the bridge is attached and
// detached there too. The bridge field is still swapped under a lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_base.h"
#include "pagehost/ai/ai_wrapper_base.h"

class AIBridge;

class AICallback {
 public:
  // The process's one instance, made on first use and never destroyed.
  static AICallback* GetInstance();
  // Routes owner "AI"'s events from ExtensionSinks to the instance (once at start-up).
  static void RegisterWithSinks();

  void SetAIBridge(CefRefPtr<AIBridge> bridge);
  // Detaches |bridge| when it is the one attached; another bridge stays.
  void clear(CefRefPtr<AIBridge> bridge);
  CefRefPtr<AIBridge> bridge() const;

  // One event of the "AI" extension.
  void OnCallMethod(const std::string& name, const std::string& data);
  // "OnProcessHand": a well-formed event with at least one hand reaches the attached
  // bridge; anything malformed is dropped whole.
  void OnProcessHand(const std::string& data);

  // The event text as a record, or null when it is malformed. At most the record's two
  // hands, 22 key points and 2 extension points are read; the hand count is clamped to
  // 0..2. |video_height| receives the frame height.
  static std::unique_ptr<HandResult> ParseHandEvent(const std::string& data, int* video_height);

 private:
  using Handler = void (AICallback::*)(const std::string& data);
  AICallback();

  std::map<std::string, Handler> handlers_;
  mutable std::mutex mutex_;
  CefRefPtr<AIBridge> bridge_;  // under mutex_
};
