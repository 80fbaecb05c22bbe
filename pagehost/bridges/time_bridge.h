// TimeBridge: the page's "Time" object. getNtpTime gives a lesson page the network-corrected
// time (pagehost/net/ntp_time_service.h) through its function, as (ok, milliseconds since
// 1970) or (false, -1) when no server answered; getSysBootTimeMs answers the milliseconds
// since the machine started at once.
//
// While a synchronisation runs, the page's functions wait in call order and are all called
// with its result, pushed to the page. The bridge answers as the page sees it: until the
// page has run that push (it runs once the page's script is free, and each page call tells
// how far the page is), a call made once the time is known still counts as made during the
// synchronisation: its function is called right after the waiting ones, with the same value,
// also as a push (before the result has reached the renderer thread it simply waits with
// them). Once the page has run it, a call is answered before it returns. The time service
// holds the bridge through a shared_ptr carrying one bridge reference until it has answered;
// answers hop to the renderer thread and do nothing once the bridge has been released. No
// listeners, no browser messages.
#pragma once

#include <cstdint>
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
  // Renderer thread: calls |functions| with |time| (pushed, outside a page call) and keeps
  // both, for calls that come before the page has run them.
  void Deliver(const std::vector<CefRefPtr<CefV8Value>>& functions, int64_t time);
  // Renderer thread: |function| is called right after the last delivery, with its value.
  void Follow(CefRefPtr<CefV8Value> function);

  // The functions waiting for the running synchronisation (renderer thread only).
  std::vector<CefRefPtr<CefV8Value>> pending_;
  // The last time delivered to waiting functions, and the page's number of the last push
  // that carried it (0: none, or a failure); renderer thread only.
  int64_t delivered_time_ = 0;
  uint64_t delivered_push_ = 0;
  // Functions to call right after that delivery, in call order (renderer thread only).
  std::vector<CefRefPtr<CefV8Value>> followers_;
  IMPLEMENT_BRIDGE_REFCOUNTING(TimeBridge);
};

// The factory JSBridge mounts as "Time".
CefRefPtr<BaseBridge> MakeTimeBridge(const JSBridge::ChildArgs& args);
