// CEF lets its V8 classes (values, contexts, function calls) be used on the renderer thread
// only. The layer checks that whenever this process has a renderer thread (pagehost, and
// tests that make one with ScopedRendererThread); unit tests of the bare value model run
// without one and are not checked.
#pragma once

#include "include/base/cef_logging.h"
#include "include/cef_task.h"
#include "include/cefshim/thread_registry.h"

#define CEFSHIM_REQUIRE_V8_THREAD() \
  DCHECK(!cefshim::GetThreadRunner(TID_RENDERER) || CefCurrentlyOn(TID_RENDERER))
