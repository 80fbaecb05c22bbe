// Turns an event name and a JSON object of its arguments (keyed by parameter name) into
// a call of that event on a handler, so tests can raise any event of the interface.
#pragma once

#include <functional>
#include <string>

#include "velartc/vela_event_handler.h"

namespace vela {

using EventCall = std::function<void(velartc::IVelaRtcEngineEventHandler*)>;

// False for an unknown name, JSON that is not an object, or a missing or mistyped member.
// The call owns copies of every text and record it passes.
bool BuildInjectedEvent(const std::string& name, const std::string& json, EventCall* call);

}  // namespace vela
