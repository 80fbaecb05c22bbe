// The request utilities every network task leans on: the query string of a request
// (parameters in insertion order, written unchanged), task identifiers, the platform type
// and the package's log tag. Pure apart from the task counter; any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/foundation/collections/insertion_ordered_map.h"
#include "lookkit/runtime/object.h"

namespace lookhub::util {

// Query parameters in the order their keys were first put; a key put again keeps its place.
using RequestParams =
    tessel::foundation::collections::InsertionOrderedMap<std::string, std::optional<std::string>>;

class NetworkUtils {
 public:
  // address + "?" + key=value pairs joined by "&", leaving out entries whose key or value is
  // empty or absent; the address alone for an empty map. Nothing is escaped.
  static std::string buildRequestUrl(const RequestParams& params, const std::string& address);
  // The address as log lines show it: the value of every "access_key" query parameter
  // replaced by "***". Everything else is unchanged.
  static std::string maskForLog(const std::string& url);
};

// The ids as a compact JSON array of strings ("[\"a\",\"b\"]", "[]" for none); a double
// quote or backslash inside an id is escaped, so an id cannot end its string early.
std::string toJsonIdArray(const std::vector<std::string>& ids);

// text ending in "/".
std::string joinUrlSeparator(const std::string& text);

class UriUtil {
 public:
  static const std::string& parse(const std::string& text) { return text; }
};

class TaskUtil {
 public:
  static TaskUtil& getInstance();
  // "1" for the first call in the process, then "2", ...; unique across threads.
  std::string generateTaskId() { return std::to_string(counter_.fetch_add(1) + 1); }

 private:
  TaskUtil() = default;
  std::atomic<int64_t> counter_{0};
};

enum class PlatformType : int32_t { ANDROID = 0, IOS = 1, PC = 2 };

class PlatformUtil {
 public:
  static std::array<PlatformType, 3> values() {
    return {PlatformType::ANDROID, PlatformType::IOS, PlatformType::PC};
  }
  static PlatformType getPlatformType() { return PlatformType::PC; }
  static std::optional<std::string> getPlatformSDKVersion() { return std::nullopt; }
};

// An object so that the function table can hand one out.
class DeviceInfoFetcher : public core::Object {
 public:
  // Nothing to fetch on this platform.
  static std::optional<std::string> fetch(const void* /*appContext*/) { return std::nullopt; }
};

// The package's log tag, "look_hub".
const std::string& get_TAG();

}  // namespace lookhub::util
