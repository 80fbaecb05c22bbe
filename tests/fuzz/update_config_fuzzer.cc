/*
 * Reads arbitrary bytes as an update configuration, passed as a C string without its length.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc-update/update_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UpdateInitConfig config;
  ReadUpdateConfig(text.c_str(), &config);
  return 0;
}
