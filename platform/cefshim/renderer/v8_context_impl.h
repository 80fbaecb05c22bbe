// A page's script context as pagehost models it, and the road from ExecuteFunction on a
// page-function handle to the page. Each context numbers the invocations queued to it, and
// keeps what the page's latest call said of the pushed ones it has run (see
// renderer_process.h). Contexts register themselves by id so a handle can find its context;
// the entered-context stack is per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "include/cef_v8.h"
#include "renderer/v8_value_impl.h"

namespace cefshim {

// One call of a page function queued to the page.
struct PageInvocation {
  int64_t context_id = 0;
  // Rises by one per invocation in a context, from 1.
  uint64_t sequence = 0;
  int64_t function_id = 0;
  CefV8ValueList arguments;
};

// Where a context's invocations go: the script transport, or a test's recorder.
class PageInvocationSink {
 public:
  virtual ~PageInvocationSink() = default;
  virtual void OnPageInvocation(PageInvocation invocation) = 0;
};

class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(int64_t id,
                CefRefPtr<CefBrowser> browser,
                CefRefPtr<CefFrame> frame,
                std::shared_ptr<PageInvocationSink> sink);
  ~V8ContextImpl() override;

  // The live context with this id; null when unknown or released.
  static CefRefPtr<V8ContextImpl> FromId(int64_t id);

  int64_t id() const { return id_; }
  // Queues a call of the page function |function_id|. False once released.
  bool QueueInvocation(int64_t function_id, const CefV8ValueList& arguments);
  // Native objects and functions handed to the page, so its calls can name them by id.
  void RememberNative(CefRefPtr<V8ValueImpl> value);
  CefRefPtr<V8ValueImpl> FindNative(int64_t native_id);
  // Marks the context released: it stops taking invocations, drops its global object and the
  // native values it handed out, and leaves the registry.
  void MarkReleased();
  // The sequence number of the last invocation queued.
  uint64_t last_sequence() const { return next_sequence_ - 1; }
  // What a page call said of the pushed invocations its page has run: |mark| is the
  // highest sequence number of those it ran (frames left out), or negative once its push
  // connection is gone, after which it runs none: every push then counts as run.
  void NotePageRan(int64_t mark);
  // Whether the page has run the pushed invocation |sequence|, as far as its calls told.
  bool PageHasRun(uint64_t sequence) const { return pushes_lost_ || page_ran_ >= sequence; }

  // CefV8Context:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return global_; }
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }

 private:
  const int64_t id_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  std::shared_ptr<PageInvocationSink> sink_;
  CefRefPtr<V8ValueImpl> global_;
  std::unordered_map<int64_t, CefRefPtr<V8ValueImpl>> natives_;
  uint64_t next_sequence_ = 1;
  uint64_t page_ran_ = 0;
  bool pushes_lost_ = false;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// Enters |context| for the lifetime of the scope (does nothing for a null context).
class ScopedV8Context {
 public:
  explicit ScopedV8Context(CefRefPtr<CefV8Context> context);
  ~ScopedV8Context();
  ScopedV8Context(const ScopedV8Context&) = delete;
  ScopedV8Context& operator=(const ScopedV8Context&) = delete;

 private:
  CefRefPtr<CefV8Context> context_;
  bool entered_ = false;
};

// What the page gets from a call of a native function.
struct NativeCallResult {
  // undefined unless the handler handled the call and set a value.
  CefRefPtr<CefV8Value> value;
  // Non-empty when the handler threw; the page throws it.
  CefString exception;
};

// Runs a page call of the native function |function| in |context| (entered for the call):
// the handler's Execute with the function's name. A call the handler does not handle, or
// handles without a value, gives undefined.
NativeCallResult CallNativeFunction(CefRefPtr<V8ContextImpl> context,
                                    CefRefPtr<CefV8Value> function,
                                    CefRefPtr<CefV8Value> receiver,
                                    const CefV8ValueList& arguments);

}  // namespace cefshim
