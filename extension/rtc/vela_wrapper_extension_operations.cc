// The wrapper's join and leave; its other engine operations are the base's (reported under
// "VelaWrapperExtension::", every one of them).
#include <string>

#include "ceflib/common/util/events.h"
#include "extension/rtc/vela_wrapper_extension.h"

namespace {

std::string Tag(const std::string& operation) {
  return "VelaWrapperExtension::" + operation;
}

}  // namespace

int VelaWrapperExtension::joinChannel() {
  return JoinEngine(Tag(""));
}

int VelaWrapperExtension::leaveChannel() {
  const int32_t state = join_state_;
  util::SCString(Tag("leaveChannel"), std::to_string(state));
  if (state == kJoinJoining || state == kJoinJoined) {
    if (engine_)
      return LeaveEngine();
    SetJoinState(kJoinIdle);
  }
  util::SCString(Tag("leaveChannel"), "leaveChannel end");
  return -1;
}
