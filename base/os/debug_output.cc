/*
 * Delivers diagnostic text to one process-wide destination: the installed hook if there is one,
 * else stderr when the environment asks for it. One mutex covers both delivery and the swapping of
 * the hook.
 */
#include "base/os/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void DebugOutput(const std::string& text) {
  // Held while the hook runs, and not recursive: a hook must not call DebugOutput or
  // SetDebugOutputHook.
  std::lock_guard<std::mutex> lock(HookMutex());
  if (Hook()) {
    Hook()(text);
    return;
  }
  const char* flag = std::getenv("PLAT_DEBUG_OUTPUT");
  if (flag && std::strcmp(flag, "1") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

std::function<void(const std::string&)> SetDebugOutputHook(
    std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  std::function<void(const std::string&)> old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace plat
