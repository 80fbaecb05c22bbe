// Every named engine event with sample arguments, and the JSON members that carry it from the
// extension program to pagehost: one case per event, in the order of the event interface.
// The extension's tests check what it writes against the members, pagehost's tests feed the
// members to its receiver, and both compare what arrives with the sample call as written by
// EventCallText. Samples put unsigned members above the signed range and signed ones below
// zero where the engine's types allow it, so that a member written or read with the other
// sign shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velartc/vela_event_handler.h"

namespace velatest {

// The JSON kind of a member: an integer in the signed or the unsigned 32-bit range, a real
// number, a text, a flag, an array of objects.
enum class WireKind { kInt, kUInt, kReal, kText, kBool, kArray };

struct WireMember {
  const char* key;
  WireKind kind;
  const char* value;  // compact JSON text, as jsoncpp writes it
};

struct EngineEventCase {
  const char* name;  // the event name as sent
  std::function<void(velartc::IVelaRtcEngineEventHandler&)> raise;
  std::vector<WireMember> members;  // empty: the event carries the JSON null
  const char* report;               // the extension's report message; null when it reports nothing
};

const std::vector<EngineEventCase>& EngineEventCases();

}  // namespace velatest
