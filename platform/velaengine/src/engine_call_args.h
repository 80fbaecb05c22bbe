// How the engine's operations (loopback_engine*.cc) write their arguments into the call
// log: short names, since every operation builds its argument list in the call itself.
#pragma once

#include <json/json.h>

#include <string>

#include "platform/velaengine/src/call_log.h"

namespace vela {

// A caller's text, null read as empty.
inline std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

inline Json::Value J(const char* text) {
  return LogText(text);
}

template <typename... T>
Json::Value Args(const T&... values) {
  return LogArgs(values...);
}

}  // namespace vela
