// Host-facing helpers: a file download that does nothing here, and the default JSON
// converter the hosts hand to a configuration builder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lookkit/runtime/json_converter.h"

namespace lookhub {

class NativeNetworkUtil {
 public:
  // Downloads nothing and creates no file; 0.
  static int64_t downloadFile(const std::string& url, const std::string& destination);
};

class NativePlatformUtil {
 public:
  static std::shared_ptr<bridge::jsonconverter::IJsonConverter> constructDefaultJsonConverter();
};

}  // namespace lookhub
