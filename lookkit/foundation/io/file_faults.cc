/*
 * Keeps one process-wide hook behind a mutex and asks it whether a file operation should fail; the
 * asker holds a shared copy, so the hook outlives its call even when another thread replaces it
 * meanwhile.
 */
#include "lookkit/foundation/io/file_faults.h"

#include <memory>
#include <mutex>

namespace tessel::foundation::io::file {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const FileFaultHook>& Hook() {
  static std::shared_ptr<const FileFaultHook> hook;
  return hook;
}

}  // namespace

void setFileFaultHook(FileFaultHook hook) {
  std::lock_guard<std::mutex> hold(HookMutex());
  // An empty function is stored as null, which the query reads as no fault.
  Hook() = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
}

bool fileFaultInjected(FileOperation operation, const std::string& path) {
  std::shared_ptr<const FileFaultHook> hook;
  {
    std::lock_guard<std::mutex> hold(HookMutex());
    hook = Hook();
  }
  // Called without the mutex: a hook may block while others run.
  return hook && (*hook)(operation, path);
}

}  // namespace tessel::foundation::io::file
