// The hand-detection interval as the extension reads it: the configuration file's
// "gestureDetectTime" when the file has that key (whatever its value, 0 included), else
// the cloud setting (300 ms without a cache file). Read for every local video frame, so a
// missing or unreadable configuration file is tried at most once a second
// (util::GestureIntervalReader); the cloud setting is asked at every call.
#pragma once

#include <cstdint>

namespace extension {

int32_t GetGestureDetectTime();

}  // namespace extension
