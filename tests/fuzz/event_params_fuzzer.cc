/*
 * Feeds arbitrary bytes as text to AddOsToEventParams and ignores what comes back.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "ceflib/common/util/event_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  util::AddOsToEventParams(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
