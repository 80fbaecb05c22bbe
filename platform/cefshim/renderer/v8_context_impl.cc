/*
 * Makes script contexts findable by id, passes calls of page functions on to a sink, and runs
 * native functions inside an entered context. A context registers itself when built and leaves the
 * registry when released or destroyed, so a page-function handle can look up its home by id and
 * queue a numbered call there. Entering pushes onto a per-thread stack whose two ends answer which
 * context is current and which was entered first. Native calls go through ScopedV8Context, which
 * keeps enters and exits paired.
 */
#include "renderer/v8_context_impl.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "renderer/renderer_thread_check.h"

namespace cefshim {

namespace {

std::mutex g_registry_mutex;
// Allocated once and not deleted, so a context destroyed late in process exit still finds the map.
// It holds plain pointers: being listed does not keep a context alive.
std::unordered_map<int64_t, V8ContextImpl*>& Registry() {
  static auto* registry = new std::unordered_map<int64_t, V8ContextImpl*>();
  return *registry;
}

// Contexts entered on this thread, innermost last.
thread_local std::vector<CefRefPtr<CefV8Context>> t_entered;

}  // namespace

V8ContextImpl::V8ContextImpl(int64_t id,
                             CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             std::shared_ptr<PageInvocationSink> sink)
    : id_(id), browser_(browser), frame_(frame), sink_(std::move(sink)) {
  global_ = new V8ValueImpl(V8ValueImpl::Type::kObject);
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  // Assignment lets a new context take over an id that is still listed, which is why both removals
  // compare the pointer first.
  Registry()[id_] = this;
}

V8ContextImpl::~V8ContextImpl() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(id_);
  // If a newer context has taken this id, the entry is its own and must stay.
  if (it != Registry().end() && it->second == this)
    Registry().erase(it);
}

CefRefPtr<V8ContextImpl> V8ContextImpl::FromId(int64_t id) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(id);
  if (it == Registry().end() || !it->second->valid_)
    return nullptr;
  // The context may be on its way out (last reference dropping on another thread); only a
  // context still referenced elsewhere is handed out.
  if (!it->second->HasAtLeastOneRef())
    return nullptr;
  return it->second;
}

// A refused call uses up no number, so the sequence the sink sees has no gaps: 1, 2, 3.
bool V8ContextImpl::QueueInvocation(int64_t function_id, const CefV8ValueList& arguments) {
  if (!valid_ || !sink_)
    return false;
  PageInvocation invocation;
  invocation.context_id = id_;
  invocation.sequence = next_sequence_++;
  invocation.function_id = function_id;
  invocation.arguments = arguments;
  sink_->OnPageInvocation(std::move(invocation));
  return true;
}

// The mark just moves up: after 5, a late 3 changes nothing. A negative mark is final, as nothing
// resets pushes_lost_.
void V8ContextImpl::NotePageRan(int64_t mark) {
  if (mark < 0)
    pushes_lost_ = true;
  else if (static_cast<uint64_t>(mark) > page_ran_)
    page_ran_ = static_cast<uint64_t>(mark);
}

// A native id of 0 means the value has none and cannot be named by the page. For an id already
// held, emplace keeps the first value.
void V8ContextImpl::RememberNative(CefRefPtr<V8ValueImpl> value) {
  if (valid_ && value && value->native_id())
    natives_.emplace(value->native_id(), value);
}

CefRefPtr<V8ValueImpl> V8ContextImpl::FindNative(int64_t native_id) {
  auto it = natives_.find(native_id);
  return it == natives_.end() ? nullptr : it->second;
}

// Repeated calls return early. The values are dropped before the lock is taken, because one of
// them may hold the last reference to another context, whose destructor locks the same
// non-recursive mutex.
void V8ContextImpl::MarkReleased() {
  if (!valid_)
    return;
  valid_ = false;
  global_ = nullptr;
  natives_.clear();
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(id_);
  if (it != Registry().end() && it->second == this)
    Registry().erase(it);
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() {
  return CefTaskRunner::GetForThread(TID_RENDERER);
}

bool V8ContextImpl::Enter() {
  CEFSHIM_REQUIRE_V8_THREAD();
  if (!valid_)
    return false;
  // The stack holds a reference, so the context outlives its stay there even if the caller drops
  // its own.
  t_entered.push_back(this);
  return true;
}

// Validity is not checked here, so a context released while entered can still be taken off the
// stack.
bool V8ContextImpl::Exit() {
  CEFSHIM_REQUIRE_V8_THREAD();
  // Exits must match enters, innermost first.
  if (t_entered.empty() || t_entered.back().get() != this)
    return false;
  t_entered.pop_back();
  return true;
}

ScopedV8Context::ScopedV8Context(CefRefPtr<CefV8Context> context) : context_(context) {
  // Remembers whether Enter succeeded: a released context refuses it, and an Exit without its
  // enter could pop an outer entry of the same context.
  entered_ = context_ && context_->Enter();
}

ScopedV8Context::~ScopedV8Context() {
  if (entered_)
    context_->Exit();
}

NativeCallResult CallNativeFunction(CefRefPtr<V8ContextImpl> context,
                                    CefRefPtr<CefV8Value> function,
                                    CefRefPtr<CefV8Value> receiver,
                                    const CefV8ValueList& arguments) {
  NativeCallResult result;
  // Set before the early returns, so a call that cannot run still gives undefined and not null.
  result.value = CefV8Value::CreateUndefined();
  if (!context || !context->IsValid() || !function || !function->IsFunction())
    return result;
  CefRefPtr<CefV8Handler> handler = function->GetFunctionHandler();
  if (!handler)
    return result;
  // A call without a receiver gets the context's global object as its receiver.
  if (!receiver)
    receiver = context->GetGlobal();
  if (!receiver)
    receiver = CefV8Value::CreateUndefined();
  // Entered until the function returns, so GetCurrentContext inside the handler gives this
  // context.
  ScopedV8Context scope(context.get());
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  bool handled =
      handler->Execute(function->GetFunctionName(), receiver, arguments, retval, exception);
  // An exception wins over a value: the result stays undefined even if the handler set one and
  // returned true.
  if (!exception.empty()) {
    result.exception = exception;
    return result;
  }
  // The engine hands the page the value only for a handled call.
  if (handled && retval)
    result.value = retval;
  return result;
}

}  // namespace cefshim

// With A entered first and then B, this gives B, the innermost, while GetEnteredContext gives A.
// Both give null when nothing is entered on this thread.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  CEFSHIM_REQUIRE_V8_THREAD();
  auto& entered = cefshim::t_entered;
  return entered.empty() ? nullptr : entered.back();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  CEFSHIM_REQUIRE_V8_THREAD();
  auto& entered = cefshim::t_entered;
  return entered.empty() ? nullptr : entered.front();
}

bool CefV8Context::InContext() {
  return !cefshim::t_entered.empty();
}
