/*
 * Offers a download stub that ignores its arguments and returns 0, and a new converter per call.
 */
#include "lookkit/task/native_utils.h"

namespace lookhub {

int64_t NativeNetworkUtil::downloadFile(const std::string&, const std::string&) {
  return 0;
}

std::shared_ptr<bridge::jsonconverter::IJsonConverter>
NativePlatformUtil::constructDefaultJsonConverter() {
  return std::make_shared<bridge::jsonconverter::IJsonConverter>();
}

}  // namespace lookhub
