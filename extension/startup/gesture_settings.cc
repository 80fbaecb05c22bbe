/*
 * One reader serves every call, so its state carries over between frames.
 */
#include "extension/startup/gesture_settings.h"

#include "ceflib/common/gesture_interval.h"

namespace extension {

int32_t GetGestureDetectTime() {
  static util::GestureIntervalReader reader;
  return reader.Get();
}

}  // namespace extension
