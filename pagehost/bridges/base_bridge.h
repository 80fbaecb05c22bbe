// BaseBridge: the base of every native object pagehost hands to a page (PCBridge itself and
// each of its children). It keeps the page's script context and browser, the page's event
// listeners, and answers the four listener calls that bridges with events expose
// ("addListener", "removeListener", "removeAllListeners", "removeAllListenersByEvent").
// Bridges dispatch their own method names in Execute. Everything here runs on the renderer
// thread; invokeJSCallback refuses any other thread.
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

  // CefV8Handler: each bridge dispatches its own names (slot 0).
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
  CefRefPtr<CefBrowser> browser() const { return m_browser; }

 protected:
  // Puts |names| on |object| as functions handled by this bridge and declares the names in
  // |slow_names| slow (they block: unpacking, hashing, directory walks, network round
  // trips), so the page calls them through the path that holds only its own page.
  void AddFunctions(CefRefPtr<CefV8Value> object,
                    const std::vector<std::string>& names,
                    const std::vector<std::string>& slow_names = {});
  // Puts the four listener functions on |object|.
  void AddListenerFunctions(CefRefPtr<CefV8Value> object);
  // Forwards the four listener names to their operations: true with |*result| set when
  // |name| is one of them.
  bool DispatchListenerCall(const CefString& name,
                            CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval,
                            CefString& exception,
                            bool* result);

  CefRefPtr<CefV8Context> m_v8Context;
  CefRefPtr<CefBrowser> m_browser;
  std::map<std::string, std::vector<CefRefPtr<CefV8Value>>> m_listeners;
};
