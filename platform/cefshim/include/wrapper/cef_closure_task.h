// Posting closures (base::Bind results, lambdas) to the engine's named threads.
#pragma once

#include <functional>

#include "include/base/cef_callback.h"
#include "include/cef_task.h"

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure);
bool CefPostTask(CefThreadId thread_id, std::function<void()> closure);
bool CefPostDelayedTask(CefThreadId thread_id, std::function<void()> closure, int64_t delay_ms);
