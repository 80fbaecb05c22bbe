// SysBridge: the page's "Sys" object. Tells a lesson page the operating-system version and
// the size of the system disk, for its device check. Both answers are gathered on the
// bridge's own loop "SysBridge_evet_loop" and delivered to the function the page passes,
// on the renderer thread. No listeners, no browser messages.
#pragma once

#include <memory>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"

namespace girder {
class EventLoop;
}

class SysBridge : public BaseBridge {
 public:
  SysBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~SysBridge() override;

  // Puts getOsVersion and getSystemDiskSize on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  // The page methods of "Sys", in mounting order.
  static const BridgeMethods<SysBridge>& Methods();

  // Posts |query| with the page's function to the loop; false without a function or a loop.
  bool PostQuery(const CefV8ValueList& arguments,
                 void (*query)(CefRefPtr<SysBridge> self, CefRefPtr<CefV8Value> callback));
  static void QueryOsVersion(CefRefPtr<SysBridge> self, CefRefPtr<CefV8Value> callback);
  static void QueryDiskSize(CefRefPtr<SysBridge> self, CefRefPtr<CefV8Value> callback);

  std::shared_ptr<girder::EventLoop> loop_;
  IMPLEMENT_BRIDGE_REFCOUNTING(SysBridge);
};

// The factory JSBridge mounts as "Sys".
CefRefPtr<BaseBridge> MakeSysBridge(const JSBridge::ChildArgs& args);
