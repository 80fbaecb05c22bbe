/*
 * Keeps one process-wide atomic flag, so threads can set and read it without a lock.
 */
#include "ceflib/common/ipc/extension_enabled.h"

#include <atomic>

namespace ipc {
namespace {

std::atomic<bool> g_extension_enabled{false};

}  // namespace

void SetExtensionEnabled(bool enabled) {
  g_extension_enabled = enabled;
}

bool IsExtensionEnabled() {
  return g_extension_enabled;
}

}  // namespace ipc
