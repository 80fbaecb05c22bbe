/*
 * Defines the PageCore update and report functions as recorders, so tests can see what the
 * application called without any real update work. The C functions append to two lists, one of
 * update calls and one of id and message pairs, and the standin functions read or empty them. One
 * mutex guards both lists.
 */
#include "app/tests/update_exports_standin.h"

#include <mutex>

#include "ceflib/common/browser/page_core_api.h"

namespace standin {
namespace {

// A local static is built on first use, so a call made during static initialisation already finds
// the mutex.
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::vector<std::pair<std::string, std::string>>& ReportList() {
  static std::vector<std::pair<std::string, std::string>> reports;
  return reports;
}

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(Lock());
  Calls().push_back(call);
}

}  // namespace

// Returns a copy made under the lock, so callers can walk it while new calls are recorded.
std::vector<std::string> UpdateCalls() {
  std::lock_guard<std::mutex> lock(Lock());
  return Calls();
}

std::vector<std::pair<std::string, std::string>> Reports() {
  std::lock_guard<std::mutex> lock(Lock());
  return ReportList();
}

bool Reported(const std::string& id, const std::string& message) {
  // Reports takes the lock itself, and std::mutex is not recursive, so this must not be called
  // with the lock held.
  for (const auto& report : Reports()) {
    if (report.first == id && report.second == message)
      return true;
  }
  return false;
}

size_t ReportCount(const std::string& id) {
  size_t count = 0;
  for (const auto& report : Reports())
    count += report.first == id ? 1 : 0;
  return count;
}

void Clear() {
  std::lock_guard<std::mutex> lock(Lock());
  Calls().clear();
  ReportList().clear();
}

}  // namespace standin

using standin::Record;

extern "C" {

void PageCore_UpdateInit(PQ::UpdateCallBack*) {
  Record("UpdateInit");
}
void PageCore_UpdateRelease() {
  Record("UpdateRelease");
}
// The flag becomes part of the recorded text: true gives "UpdateCheckNewVersion(1)".
void PageCore_UpdateCheckNewVersion(bool manual) {
  Record(std::string("UpdateCheckNewVersion(") + (manual ? "1" : "0") + ")");
}
void PageCore_UpdateDownloadStart() {
  Record("UpdateDownloadStart");
}
void PageCore_UpdateInstall() {
  Record("UpdateInstall");
}
void PageCore_UpdateStart() {
  Record("UpdateStart");
}
void PageCore_UpdateExit() {
  Record("UpdateExit");
}
void PageCore_SC(const char* name, const char* data) {
  std::lock_guard<std::mutex> lock(standin::Lock());
  // Null pointers are stored as empty strings, because building a std::string from null is
  // undefined.
  standin::ReportList().emplace_back(name ? name : "", data ? data : "");
}

}  // extern "C"
