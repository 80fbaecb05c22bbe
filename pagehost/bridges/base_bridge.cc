/*
 * Keeps a page's event listeners by event name and calls them inside the page's script context.
 * Page calls to the listener functions arrive through a method table, change the shared listener
 * map and then run a hook that lets a derived bridge react. Native code raises an event by name,
 * which works only on the renderer thread and until Release drops the context. The remaining
 * helpers mount functions on page objects and check script numbers before they are narrowed.
 */
#include "pagehost/bridges/base_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "include/cefshim/slow_methods.h"

// Built once, on the first call, and shared by every bridge. The row order is the mounting order,
// and each row calls a virtual member, so a bridge that overrides a listener operation is still
// reached through this table.
const BridgeMethods<BaseBridge>& BaseBridge::ListenerMethods() {
  static const BridgeMethods<BaseBridge> methods = {
      ListenerMethod<BaseBridge>(Listener::kAdd), ListenerMethod<BaseBridge>(Listener::kRemove),
      ListenerMethod<BaseBridge>(Listener::kRemoveAll),
      ListenerMethod<BaseBridge>(Listener::kRemoveAllByEvent)};
  return methods;
}

BaseBridge::BaseBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : m_v8Context(context), m_browser(browser) {}

BaseBridge::~BaseBridge() = default;

// The hook runs last, so an override sees an empty map and a null context. Clearing the context
// also makes later invokeJSCallback calls return false.
void BaseBridge::Release() {
  m_v8Context = nullptr;
  m_browser = nullptr;
  m_listeners.clear();
  OnListenersChanged();
}

int BaseBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                         CefProcessId source_process,
                                         CefRefPtr<CefProcessMessage> message,
                                         bool& handled) {
  return 0;
}

void BaseBridge::OnVideoFrame(velartc::VideoFrame* frame) {}

void BaseBridge::OnListenersChanged() {}

bool BaseBridge::addListener(const CefString& name,
                             CefRefPtr<CefV8Value> object,
                             const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval,
                             CefString& exception) {
  if (arguments.size() > 1) {
    // The value is stored unchecked and without a search for duplicates: a function added twice
    // for one event is called twice and needs two removals.
    m_listeners[arguments[0]->GetStringValue().ToString()].push_back(arguments[1]);
    OnListenersChanged();
    retval = CefV8Value::CreateInt(0);
  } else {
    util::SC("RTCBridge::addListener_fail", "", true);
    retval = CefV8Value::CreateInt(-1);
  }
  return true;
}

bool BaseBridge::removeListener(const CefString& name,
                                CefRefPtr<CefV8Value> object,
                                const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval,
                                CefString& exception) {
  if (arguments.size() > 1) {
    auto found = m_listeners.find(arguments[0]->GetStringValue().ToString());
    if (found != m_listeners.end()) {
      std::vector<CefRefPtr<CefV8Value>>& list = found->second;
      CefRefPtr<CefV8Value> fn = arguments[1];
      // Only the first match goes; later duplicates stay.
      auto it = std::find_if(list.begin(), list.end(), [&fn](const CefRefPtr<CefV8Value>& v) {
        return v && fn && v->IsSame(fn);
      });
      // Erasing the last function leaves an empty list under the event name, which
      // invokeJSCallback treats like a missing event.
      if (it != list.end())
        list.erase(it);
      // Runs for any known event, even when no function matched, so overrides must tolerate a call
      // without a change.
      OnListenersChanged();
    }
    // An unknown event or function also answers 0; -1 is kept for too few arguments.
    retval = CefV8Value::CreateInt(0);
  } else {
    util::SC("RTCBridge::removeListener_fail", "", true);
    retval = CefV8Value::CreateInt(-1);
  }
  return true;
}

bool BaseBridge::removeAllListeners(const CefString& name,
                                    CefRefPtr<CefV8Value> object,
                                    const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  m_listeners.clear();
  OnListenersChanged();
  retval = CefV8Value::CreateInt(0);
  return true;
}

bool BaseBridge::removeAllListenersByEvent(const CefString& name,
                                           CefRefPtr<CefV8Value> object,
                                           const CefV8ValueList& arguments,
                                           CefRefPtr<CefV8Value>& retval,
                                           CefString& exception) {
  if (!arguments.empty()) {
    // Erasing by key does nothing for an unknown event, and the page still gets 0.
    m_listeners.erase(arguments[0]->GetStringValue().ToString());
    OnListenersChanged();
    retval = CefV8Value::CreateInt(0);
  } else {
    util::SC("BaseBridge::removeListenersByEvent_fail", "", true);
    retval = CefV8Value::CreateInt(-1);
  }
  return true;
}

bool BaseBridge::invokeJSCallback(const std::string& event, const CefV8ValueList& arguments) {
  if (!CefCurrentlyOn(TID_RENDERER))
    return false;
  if (!m_v8Context) {
    util::SC("RTCBridge::invokeJSCallback_fail", "m_v8Context is null", true);
    return false;
  }
  auto found = m_listeners.find(event);
  if (found == m_listeners.end() || found->second.empty())
    return false;
  // A copy: a listener may add or remove listeners while it runs.
  const std::vector<CefRefPtr<CefV8Value>> list = found->second;
  // A local reference, because a listener may lead to Release, which nulls the member; Exit must
  // still run on the context that was entered.
  CefRefPtr<CefV8Context> context = m_v8Context;
  bool called = false;
  context->Enter();
  for (const CefRefPtr<CefV8Value>& fn : list) {
    if (!fn)
      continue;
    fn->ExecuteFunction(nullptr, arguments);
    // Records that a listener was run, not that it succeeded: the result of ExecuteFunction is
    // ignored, and later listeners still get their turn.
    called = true;
  }
  context->Exit();
  return called;
}

bool BaseBridge::IsInt32(const CefRefPtr<CefV8Value>& value) {
  // The range is tested on the double, since a value such as 3000000000 may report itself as an
  // int yet not fit in 32 bits.
  return value && value->IsInt() && value->GetDoubleValue() >= INT32_MIN &&
         value->GetDoubleValue() <= INT32_MAX;
}

bool BaseBridge::FloatOf(const CefRefPtr<CefV8Value>& value, float* out) {
  // A null value counts as 0, so it succeeds and writes 0 to the output.
  const double number = value ? value->GetDoubleValue() : 0;
  if (!std::isfinite(number))
    return false;
  // Clamping is done in double, before the cast: 1e39 becomes the largest float, about 3.4e38, and
  // -1e39 its negative.
  const double largest = std::numeric_limits<float>::max();
  *out = static_cast<float>(std::clamp(number, -largest, largest));
  return true;
}

void BaseBridge::LogUnknownMethod(const std::string& name) {
  util::DebugPrint("Function does not exist. %s", name.c_str());
}

void BaseBridge::MountMethod(CefRefPtr<CefV8Value> object, const std::string& name) {
  // The function keeps a reference to this bridge as its handler, and its name is what Execute
  // later receives to find the row.
  object->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_NONE);
}

// Only the first list is mounted; the second merely marks functions, so a slow name has to appear
// in both.
void BaseBridge::AddFunctions(CefRefPtr<CefV8Value> object,
                              const std::vector<std::string>& names,
                              const std::vector<std::string>& slow_names) {
  if (!object)
    return;
  for (const std::string& name : names)
    MountMethod(object, name);
  if (!slow_names.empty())
    cefshim::SetSlowMethods(object, slow_names);
}

void BaseBridge::AddListenerFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, ListenerMethods());
}

// For a name outside the table it returns false with the result and return value untouched, so the
// caller can go on to try its own methods.
bool BaseBridge::DispatchListenerCall(const CefString& name,
                                      CefRefPtr<CefV8Value> object,
                                      const CefV8ValueList& arguments,
                                      CefRefPtr<CefV8Value>& retval,
                                      CefString& exception,
                                      bool* result) {
  const BridgeMethod<BaseBridge>* row = FindMethod(ListenerMethods(), name.ToString());
  if (!row)
    return false;
  row->handler(*this, BridgeCall{name, object, arguments, retval, exception});
  *result = true;
  return true;
}
