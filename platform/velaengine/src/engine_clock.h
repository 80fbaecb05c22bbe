// Small helpers the engine's files share: the two clocks and the frame sizes a room
// slot takes.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/velaengine/src/room_segment.h"

namespace vela {

inline int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Even sizes from 16x16 to 1280x720.
inline bool ValidFrameSize(int width, int height) {
  return width >= 16 && height >= 16 && width <= kMaxFrameWidth && height <= kMaxFrameHeight &&
         width % 2 == 0 && height % 2 == 0;
}

}  // namespace vela
