/*
 * Answers page queries without holding up the page's script. A call goes through the method table
 * to a check of its arguments and is queued on the bridge's own loop; its return value tells only
 * whether it was queued. The query then runs on that loop and posts its values back to the
 * renderer thread, where the page's function receives them.
 */
#include "pagehost/bridges/sys_bridge.h"

#include <string>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/pagehost_services.h"

SysBridge::SysBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser),
      loop_(std::make_shared<girder::EventLoop>("SysBridge_evet_loop", 1)) {}

SysBridge::~SysBridge() = default;

void SysBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<SysBridge>& SysBridge::Methods() {
  using Self = SysBridge;
  using Call = BridgeCall;
  // The lambdas get the bridge as a parameter and capture nothing, so one table, built on first
  // use, serves every SysBridge.
  static const BridgeMethods<SysBridge> methods = {
      {"getOsVersion",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateBool(self.PostQuery(c.arguments, &QueryOsVersion));
       }},
      {"getSystemDiskSize",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateBool(self.PostQuery(c.arguments, &QueryDiskSize));
       }},
  };
  return methods;
}

bool SysBridge::Execute(const CefString& name,
                        CefRefPtr<CefV8Value> object,
                        const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval,
                        CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

bool SysBridge::PostQuery(const CefV8ValueList& arguments,
                          void (*query)(CefRefPtr<SysBridge>, CefRefPtr<CefV8Value>)) {
  if (arguments.empty() || !arguments[0]->IsFunction() || !loop_)
    return false;
  // The page's call returns before the query runs, so the task holds its own references: one keeps
  // the bridge alive, the other the page's function.
  CefRefPtr<SysBridge> self(this);
  CefRefPtr<CefV8Value> callback = arguments[0];
  loop_->Post([self, callback, query] { query(self, callback); });
  return true;
}

void SysBridge::QueryOsVersion(CefRefPtr<SysBridge> self, CefRefPtr<CefV8Value> callback) {
  const std::string version = util::GetOSVersion();
  pagehost::PostBridgeFunctionCall(
      self, callback, [version] { return CefV8ValueList{CefV8Value::CreateString(version)}; });
}

void SysBridge::QueryDiskSize(CefRefPtr<SysBridge> self, CefRefPtr<CefV8Value> callback) {
  int total_mb = 0;
  int free_mb = 0;
  // A failed read ends the query without calling the page's function, although the call has
  // already answered true.
  if (!GetSystemDiskSize(&total_mb, &free_mb))
    return;
  // Only the two integers cross threads. The function gets the total first, then the free size:
  // 500000 and 120000 arrive as (500000, 120000).
  pagehost::PostBridgeFunctionCall(self, callback, [total_mb, free_mb] {
    return CefV8ValueList{CefV8Value::CreateInt(total_mb), CefV8Value::CreateInt(free_mb)};
  });
}

CefRefPtr<BaseBridge> MakeSysBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<SysBridge> bridge(new SysBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge;
}
