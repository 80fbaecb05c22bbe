#include "include/cefshim/page_order.h"

#include "renderer/v8_context_impl.h"

namespace cefshim {

// Every script context in pagehost is a V8ContextImpl.
uint64_t LastPageFunctionCall(CefRefPtr<CefV8Context> context) {
  return context ? static_cast<V8ContextImpl*>(context.get())->last_sequence() : 0;
}

bool PageHasRunPush(CefRefPtr<CefV8Context> context, uint64_t sequence) {
  return context && static_cast<V8ContextImpl*>(context.get())->PageHasRun(sequence);
}

}  // namespace cefshim
