/*
 * Hands arbitrary bytes to the page's JSON object parser; rejected input is a normal run.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/page_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rapidjson::Document doc;
  cefshim::ParsePageJsonObject(std::string(reinterpret_cast<const char*>(data), size), &doc);
  return 0;
}
