/*
 * Parses arbitrary bytes as a JSON object and, when that succeeds, reads two members through the
 * typed helpers.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "ceflib/common/util/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  if (util::ParseJsonObject(std::string(reinterpret_cast<const char*>(data), size), &value)) {
    util::JsonString(value, "a");
    util::JsonIsInt(value["b"]);
  }
  return 0;
}
