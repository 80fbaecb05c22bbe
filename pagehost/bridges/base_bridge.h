// BaseBridge: the base of every native object pagehost hands to a page (PCBridge itself and
// each of its children). It keeps the page's script context and browser, the page's event
// listeners, and answers the four listener calls that bridges with events expose
// ("addListener", "removeListener", "removeAllListeners", "removeAllListenersByEvent").
// Each bridge keeps its page methods in one table of BridgeMethod rows: MountMethods puts
// the table on the page object (and declares its slow rows), DispatchMethod answers Execute
// from it. Everything here runs on the renderer thread; invokeJSCallback refuses any other
// thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

namespace velartc {
struct VideoFrame;  // one I420 picture (velartc/vela_records.h)
}

// One page call as Execute receives it. A method handler reads the arguments and sets
// |retval| when the method answers a value (left unset, the page sees undefined).
struct BridgeCall {
  const CefString& name;
  CefRefPtr<CefV8Value> object;
  const CefV8ValueList& arguments;
  CefRefPtr<CefV8Value>& retval;
  CefString& exception;
};

// One page method of a bridge of type |Bridge|: the name the page calls, the handler that
// answers it, and whether it is slow (it blocks: unpacking, hashing, directory walks,
// network round trips), so the page calls it through the path that holds only its own page.
template <class Bridge>
struct BridgeMethod {
  using Handler = void (*)(Bridge& bridge, const BridgeCall& call);
  const char* name;
  Handler handler;
  bool slow = false;
};

// A bridge's page methods in the order they are put on its page object.
template <class Bridge>
using BridgeMethods = std::vector<BridgeMethod<Bridge>>;

// Bridges use IMPLEMENT_BRIDGE_REFCOUNTING(ClassName) instead of IMPLEMENT_REFCOUNTING, so
// that bridge->Release() on a pointer of their own type still means the bridge's Release
// above, not the reference count's.
#define IMPLEMENT_BRIDGE_REFCOUNTING(ClassName) \
  IMPLEMENT_REFCOUNTING(ClassName);             \
                                                \
 public:                                        \
  using BaseBridge::Release

class BaseBridge : public CefV8Handler {
 public:
  BaseBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~BaseBridge() override;

  // The four listener calls, for the rows of bridges whose page objects carry them.
  enum class Listener { kAdd, kRemove, kRemoveAll, kRemoveAllByEvent };

  // CefV8Handler: each bridge dispatches its own names (slot 0), usually with
  // DispatchMethod over its table.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override = 0;

  // Drops the context and browser and clears the listeners; afterwards nothing reaches
  // the page. (The reference count's const Release stays reachable beside it.)
  virtual void Release();
  using CefBaseRefCounted::Release;
  // A process message from the browser; sets |handled| when the bridge recognised it. The
  // result is not used by callers.
  virtual int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled);
  // One video frame that the override may change in place.
  virtual void OnVideoFrame(velartc::VideoFrame* frame);

  // The page's listener calls; each sets |retval| to 0 or -1 and answers true (handled).
  virtual bool addListener(const CefString& name,
                           CefRefPtr<CefV8Value> object,
                           const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval,
                           CefString& exception);
  virtual bool removeListener(const CefString& name,
                              CefRefPtr<CefV8Value> object,
                              const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>& retval,
                              CefString& exception);
  virtual bool removeAllListeners(const CefString& name,
                                  CefRefPtr<CefV8Value> object,
                                  const CefV8ValueList& arguments,
                                  CefRefPtr<CefV8Value>& retval,
                                  CefString& exception);
  virtual bool removeAllListenersByEvent(const CefString& name,
                                         CefRefPtr<CefV8Value> object,
                                         const CefV8ValueList& arguments,
                                         CefRefPtr<CefV8Value>& retval,
                                         CefString& exception);

  // Calls every listener of |event| in the order added, without a this-object, inside the
  // bridge's context. False off the renderer thread, after Release, or when no listener
  // was called.
  bool invokeJSCallback(const std::string& event, const CefV8ValueList& arguments);

  CefRefPtr<CefV8Context> context() const { return m_v8Context; }

  // Whether |value| is a whole number within 32 bits (some value layers call every whole
  // number an int).
  static bool IsInt32(const CefRefPtr<CefV8Value>& value);
  // |value| as a 32-bit float in |out|: false (and |out| untouched) for a number that is not
  // finite (NaN, Infinity), which no effect can use and JSON cannot carry; a finite number
  // beyond the float range becomes the largest float of its sign, as a plain narrowing is
  // undefined there; anything else is GetDoubleValue narrowed (0 for a non-number).
  static bool FloatOf(const CefRefPtr<CefV8Value>& value, float* out);
  CefRefPtr<CefBrowser> browser() const { return m_browser; }

 protected:
  // The table row of listener call |which|; it answers through the (virtual) listener
  // member above.
  template <class Bridge>
  static BridgeMethod<Bridge> ListenerMethod(Listener which);
  // Puts the methods of |table| on |object| in table order, handled by this bridge, and
  // declares the slow rows slow.
  template <class Bridge>
  void MountMethods(CefRefPtr<CefV8Value> object, const BridgeMethods<Bridge>& table);
  // Runs the row of |table| called |name| on |bridge| and answers true; without one, logs
  // "Function does not exist. <name>" and answers false.
  template <class Bridge>
  static bool DispatchMethod(Bridge& bridge,
                             const BridgeMethods<Bridge>& table,
                             const CefString& name,
                             CefRefPtr<CefV8Value> object,
                             const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval,
                             CefString& exception);
  // The row of |table| called |name|, or null.
  template <class Bridge>
  static const BridgeMethod<Bridge>* FindMethod(const BridgeMethods<Bridge>& table,
                                                const std::string& name);
  // Logs that a page called a method its bridge does not have.
  static void LogUnknownMethod(const std::string& name);

  // Puts one function |name| on |object|, handled by this bridge.
  void MountMethod(CefRefPtr<CefV8Value> object, const std::string& name);
  // Puts |names| on |object| as functions handled by this bridge and declares the names in
  // |slow_names| slow (they block: unpacking, hashing, directory walks, network round
  // trips), so the page calls them through the path that holds only its own page.
  void AddFunctions(CefRefPtr<CefV8Value> object,
                    const std::vector<std::string>& names,
                    const std::vector<std::string>& slow_names = {});
  // Puts the four listener functions on |object| (add, remove, remove all, remove all by
  // event).
  void AddListenerFunctions(CefRefPtr<CefV8Value> object);
  // Forwards the four listener names to their operations: true with |*result| set (true)
  // when |name| is one of them.
  bool DispatchListenerCall(const CefString& name,
                            CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval,
                            CefString& exception,
                            bool* result);

  // Called on the renderer thread after the listener calls and Release changed (or may
  // have changed) |m_listeners|.
  virtual void OnListenersChanged();

  CefRefPtr<CefV8Context> m_v8Context;
  CefRefPtr<CefBrowser> m_browser;
  std::map<std::string, std::vector<CefRefPtr<CefV8Value>>> m_listeners;

 private:
  // The four listener calls in the order AddListenerFunctions mounts them.
  static const BridgeMethods<BaseBridge>& ListenerMethods();
};

template <class Bridge>
BridgeMethod<Bridge> BaseBridge::ListenerMethod(Listener which) {
  switch (which) {
    case Listener::kAdd:
      return {"addListener", [](Bridge& bridge, const BridgeCall& call) {
                bridge.addListener(call.name, call.object, call.arguments, call.retval,
                                   call.exception);
              }};
    case Listener::kRemove:
      return {"removeListener", [](Bridge& bridge, const BridgeCall& call) {
                bridge.removeListener(call.name, call.object, call.arguments, call.retval,
                                      call.exception);
              }};
    case Listener::kRemoveAll:
      return {"removeAllListeners", [](Bridge& bridge, const BridgeCall& call) {
                bridge.removeAllListeners(call.name, call.object, call.arguments, call.retval,
                                          call.exception);
              }};
    case Listener::kRemoveAllByEvent:
      break;
  }
  return {"removeAllListenersByEvent", [](Bridge& bridge, const BridgeCall& call) {
            bridge.removeAllListenersByEvent(call.name, call.object, call.arguments, call.retval,
                                             call.exception);
          }};
}

template <class Bridge>
void BaseBridge::MountMethods(CefRefPtr<CefV8Value> object, const BridgeMethods<Bridge>& table) {
  std::vector<std::string> names;
  std::vector<std::string> slow_names;
  for (const BridgeMethod<Bridge>& method : table) {
    names.push_back(method.name);
    if (method.slow)
      slow_names.push_back(method.name);
  }
  AddFunctions(object, names, slow_names);
}

template <class Bridge>
const BridgeMethod<Bridge>* BaseBridge::FindMethod(const BridgeMethods<Bridge>& table,
                                                   const std::string& name) {
  for (const BridgeMethod<Bridge>& method : table) {
    if (name == method.name)
      return &method;
  }
  return nullptr;
}

template <class Bridge>
bool BaseBridge::DispatchMethod(Bridge& bridge,
                                const BridgeMethods<Bridge>& table,
                                const CefString& name,
                                CefRefPtr<CefV8Value> object,
                                const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval,
                                CefString& exception) {
  const std::string method = name.ToString();
  const BridgeMethod<Bridge>* row = FindMethod(table, method);
  if (!row) {
    LogUnknownMethod(method);
    return false;
  }
  row->handler(bridge, BridgeCall{name, object, arguments, retval, exception});
  return true;
}
