#include "base/os/x_display.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace plat {

Display* OpenXDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name)
    return nullptr;
  // 2 + 4 + 8 + 16 ms at most between five attempts: enough for a loaded server to accept,
  // short enough that a missing one is reported at once.
  constexpr int kAttempts = 5;
  for (int attempt = 0;; ++attempt) {
    if (Display* display = XOpenDisplay(name))
      return display;
    if (attempt + 1 == kAttempts)
      return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 << attempt));
  }
}

}  // namespace plat
