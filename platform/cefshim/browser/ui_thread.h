// The layer's UI thread (the Qt GUI thread) as the browser side's parts see it: whether the
// caller is on it, and posting work to it. Defined with the layer's context (context.cc).
#pragma once

#include <cstdint>
#include <functional>

namespace cefshim {

// The UI thread's identity, set by CefInitialize (any thread may read it).
bool OnUiThread();
// Queues |task| on the UI thread; false when the layer is not running.
bool PostUi(std::function<void()> task, int64_t delay_ms = 0);

}  // namespace cefshim
