#include "orrery/Glint/modules/hand/inc/hand_result.h"

#include <cstring>

namespace glint {
namespace hand {

void ClearHandEntries(HandResult* result) {
  for (OrreryHandInfo& entry : result->entries) {
    const int32_t seq_action = entry.seq_action;
    std::memset(&entry, 0, sizeof(entry));
    entry.action = kNoGestureAction;
    entry.seq_action = seq_action;
  }
}

}  // namespace hand
}  // namespace glint
