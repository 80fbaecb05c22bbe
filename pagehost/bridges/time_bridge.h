// TimeBridge: the page's "Time" object. getNtpTime gives a lesson page the network-corrected
// time (pagehost/net/ntp_time_service.h) through its function, as (ok, milliseconds since
// 1970) or (false, -1) when no server answered; getSysBootTimeMs answers the milliseconds
// since the machine started at once.
//
// While a synchronisation runs, the page's functions wait in call order and are all called
// with its result; a call made once the time is known but before that result has reached
// the renderer thread waits with them, so answers always come in call order. The time service holds
// the bridge through a shared_ptr carrying one bridge reference until it has answered; answers hop
// to the renderer thread and do nothing once the bridge has been released. No listeners, no browser
// messages.
#pragma once

#include <memory>
#include <vector>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"
#include "pagehost/net/ntp_time_service.h"

class TimeBridge : public BaseBridge, public TimeServiceCallback {
 public:
  TimeBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~TimeBridge() override;

  // Puts getNtpTime and getSysBootTimeMs on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  // Drops the waiting functions, then the page as BaseBridge does.
  void Release() override;

  // TimeServiceCallback, on a service thread: calls every waiting function.
  void OnNtpTime(int64_t time) override;

 private:
  // The page methods of "Time", in mounting order.
  static const BridgeMethods<TimeBridge>& Methods();

  bool GetNtpTimeCall(const CefV8ValueList& arguments);

  // The functions waiting for the running synchronisation (renderer thread only).
  std::vector<CefRefPtr<CefV8Value>> pending_;
  IMPLEMENT_BRIDGE_REFCOUNTING(TimeBridge);
};

// The factory JSBridge mounts as "Time".
CefRefPtr<BaseBridge> MakeTimeBridge(const JSBridge::ChildArgs& args);
