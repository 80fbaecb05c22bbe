// NetBridge: the page's "Net" object. Tells a lesson page whether the machine is online
// (getNetState), the addresses of the adapter carrying the default route and the DNS
// servers (getNetInfo), runs the download speed test (testDownloadSpeed) and raises
// "onNetStateChanged" ("NET_OK" / "NET_ERROR") when connectivity changes.
//
// Queries and the speed test run on the bridge's own loop "NetBridge_evet_loop" (one
// thread, so a second speed test waits behind the first); connectivity notices arrive on
// the monitor's thread. Both hop to the renderer thread before any script work.
//
// Lifetime: the services hold the bridge through shared_ptrs that carry one bridge
// reference (pagehost/net/README.md). The monitor subscription is kept in a member from the
// first "onNetStateChanged" listener until removeListener takes that event's last listener,
// or Release; either unregisters, so a released bridge hears no more notices (a listener
// removed while others of the event remain leaves them subscribed); every posted call holds a
// reference too, and does nothing once the bridge has been released.
#pragma once

#include <memory>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"
#include "pagehost/net/net_state_change_callback.h"

namespace girder {
class EventLoop;
}

class NetBridge : public BaseBridge, public NetStateChangeCallback {
 public:
  NetBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~NetBridge() override;

  // Puts the listener calls, getNetState, getNetInfo and testDownloadSpeed on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  // Unregisters from the monitor, then drops the page as BaseBridge does.
  void Release() override;

  bool addListener(const CefString& name,
                   CefRefPtr<CefV8Value> object,
                   const CefV8ValueList& arguments,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) override;
  bool removeListener(const CefString& name,
                      CefRefPtr<CefV8Value> object,
                      const CefV8ValueList& arguments,
                      CefRefPtr<CefV8Value>& retval,
                      CefString& exception) override;

  // NetStateChangeCallback, on any thread.
  void OnNetStateChange(int32_t state) override;
  void OnSpeedTestResult(bool done, double max, double min, double average) override;

 private:
  // The page methods of "Net", in mounting order.
  static const BridgeMethods<NetBridge>& Methods();

  // This bridge as the services' receiver: owns nothing, carries one bridge reference until
  // the last copy goes.
  std::shared_ptr<NetStateChangeCallback> MakeReceiver();
  // Posts |task| with the call's function to the loop. The call answers false without a
  // function first argument, undefined otherwise (also without a loop).
  void PostWithCallback(const BridgeCall& call,
                        void (*task)(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback));
  static void QueryNetState(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback);
  static void QueryNetInfo(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback);
  static void RunSpeedTest(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback);
  void Unsubscribe();

  std::shared_ptr<girder::EventLoop> loop_;
  // The page's function of the latest testDownloadSpeed call (renderer thread only).
  CefRefPtr<CefV8Value> speed_test_function_;
  // The monitor subscription while there is one (renderer thread only).
  std::shared_ptr<NetStateChangeCallback> subscription_;
  IMPLEMENT_BRIDGE_REFCOUNTING(NetBridge);
};

// The factory JSBridge mounts as "Net".
CefRefPtr<BaseBridge> MakeNetBridge(const JSBridge::ChildArgs& args);
