/*
 * Keeps the codes in one mutex-guarded map; setting 0 erases the entry, so a missing key and 0
 * mean the same.
 */
#include "platform/velaengine/src/failure_switch.h"

#include <map>
#include <mutex>

namespace vela {
namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, int>& Failures() {
  static std::map<std::string, int> failures;
  return failures;
}

}  // namespace

void SetForcedFailure(const std::string& op, int code) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (code == 0)
    Failures().erase(op);
  else
    Failures()[op] = code;
}

int ForcedFailure(const std::string& op) {
  std::lock_guard<std::mutex> lock(Mutex());
  // find rather than operator[], so asking about an operation adds no entry.
  auto it = Failures().find(op);
  return it == Failures().end() ? 0 : it->second;
}

}  // namespace vela
