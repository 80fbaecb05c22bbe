// What VelaBridge's engine-event handlers build the page's events and their log lines with:
// the generated handlers (from liveclass/engine_events.def, liveclass/codegen/eventgen.py) and
// the hand-written hooks (vela_bridge_event_hooks.cc) alike. Log lines go to the SC log under
// "VelaBridge::<event>", with "Inner" after the event when the emission was posted to the
// renderer thread with its texts copied.
#pragma once

#include <cstdint>
#include <string>

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/vela_bridge.h"

namespace vela_bridge_events {

inline CefRefPtr<CefV8Value> Str(const std::string& text) {
  return CefV8Value::CreateString(text);
}
inline CefRefPtr<CefV8Value> Int(int value) {
  return CefV8Value::CreateInt(value);
}
inline CefRefPtr<CefV8Value> UInt(uint32_t value) {
  return CefV8Value::CreateUInt(value);
}
inline CefRefPtr<CefV8Value> Bool(bool value) {
  return CefV8Value::CreateBool(value);
}

inline std::string Tag(const char* event, const char* ending = "") {
  return std::string("VelaBridge::") + event + ending;
}

inline void Log(const std::string& tag, const std::string& message) {
  util::SCString(tag, message);
}

inline std::string Num(int value) {
  return std::to_string(value);
}

}  // namespace vela_bridge_events
