// Tasks and the engine's named threads. CefPostTask queues a task on a named thread;
// CefCurrentlyOn tells whether the caller runs on it. Which real thread backs a name is
// plugged in through include/cefshim/thread_registry.h: the browser layer registers the UI
// thread (the Qt GUI thread) and its IO thread, the renderer layer TID_RENDERER; the file and
// launcher threads are started by the layer itself on first use.
#pragma once

#include <cstdint>

#include "include/cef_base.h"

// A unit of work; Execute runs once on the thread it was posted to.
class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// A handle to one named thread's queue.
class CefTaskRunner : public virtual CefBaseRefCounted {
 public:
  // The runner of the named thread the caller runs on; null on other threads.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId thread_id);

  virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
  virtual bool BelongsToCurrentThread() = 0;
  virtual bool BelongsToThread(CefThreadId thread_id) = 0;
  virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) = 0;
};

// True when the caller runs on the named thread.
bool CefCurrentlyOn(CefThreadId thread_id);
// Queues |task| on the named thread. False (the task released unrun) when that thread is not
// running or was never set up in this process.
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);
