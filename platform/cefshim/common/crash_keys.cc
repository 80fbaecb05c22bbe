/*
 * Holds a process-wide map of short text values for crash reports. Setting, copying out and
 * clearing take the same mutex, and readers get a copy, so they never hold a reference into the
 * live map.
 */
#include <mutex>

#include "base/common/utf8.h"
#include "include/cef_crash_util.h"

namespace cefshim {
namespace {

constexpr size_t kMaxCrashValueBytes = 256;

struct CrashKeys {
  std::mutex mutex;
  std::map<std::string, std::string> keys;
};

CrashKeys& Keys() {
  static CrashKeys* keys = new CrashKeys();  // read by a crash writer at any time
  return *keys;
}

}  // namespace

std::map<std::string, std::string> GetCrashKeys() {
  std::lock_guard<std::mutex> lock(Keys().mutex);
  return Keys().keys;
}

void ClearCrashKeys() {
  std::lock_guard<std::mutex> lock(Keys().mutex);
  Keys().keys.clear();
}

}  // namespace cefshim

bool CefCrashReportingEnabled() {
  return true;
}

void CefSetCrashKeyValue(const CefString& key, const CefString& value) {
  std::string k = key.ToString();
  if (k.empty())
    return;
  // Never split a UTF-8 sequence.
  const std::string v = plat::CutUtf8(value.ToString(), cefshim::kMaxCrashValueBytes);
  auto& store = cefshim::Keys();
  std::lock_guard<std::mutex> lock(store.mutex);
  // An empty value removes the key, so the map never holds empty values.
  if (v.empty())
    store.keys.erase(k);
  else
    store.keys[k] = v;
}
