#include "pagehost/module_load_block.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The names kept out, matched as case-sensitive substrings of the requested name.
const char* const kBlockedModules[] = {"DCCVirtualCam"};

std::atomic<bool> g_installed{false};

using DlopenFunction = void* (*)(const char*, int);

DlopenFunction RealDlopen() {
  static DlopenFunction real = reinterpret_cast<DlopenFunction>(dlsym(RTLD_NEXT, "dlopen"));
  return real;
}

}  // namespace

int InstallModuleLoadBlock() {
  RealDlopen();  // resolved now, on the main thread, before other threads load modules
  g_installed = true;
  return 0;
}

bool IsBlockedModuleName(const char* name) {
  if (!name)
    return false;
  for (const char* blocked : kBlockedModules) {
    if (std::strstr(name, blocked))
      return true;
  }
  return false;
}

// The process's dlopen: pagehost exports it (see the library's link options), so every
// module of the process, the engine's included, loads through it.
extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  if (g_installed.load(std::memory_order_relaxed) && IsBlockedModuleName(file)) {
    errno = ENOMEM;
    return nullptr;
  }
  DlopenFunction real = RealDlopen();
  if (!real) {
    errno = ENOSYS;
    return nullptr;
  }
  return real(file, mode);
}
