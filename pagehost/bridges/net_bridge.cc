/*
 * Answers the page's network questions without blocking the renderer thread. A script call is
 * checked on the renderer thread and posted to the bridge's loop, where the slow query runs; plain
 * data then travels back, and script values are made only when the page's function is about to be
 * called. Connectivity notices and speed test reports enter through the NetStateChangeCallback
 * methods, which repost themselves to the renderer thread. The listener calls there also start and
 * end the monitor subscription, which keeps the bridge alive until Unsubscribe.
 */
#include "pagehost/bridges/net_bridge.h"

#include <string>
#include <vector>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/net/network_monitor.h"

namespace {

constexpr char kOnNetStateChanged[] = "onNetStateChanged";

// Only 1 counts as an error; any other number, 0 or -1 alike, reads as "NET_OK".
const char* StateText(int32_t state) {
  return state == 1 ? "NET_ERROR" : "NET_OK";
}

const char* AdapterTypeText(int32_t type) {
  switch (type) {
    case 0:
      return "Ethernet";
    case 1:
      return "Wlan";
    default:
      return "Unknown";
  }
}

// Creates script values, so it must run on the renderer thread inside a context; QueryNetInfo
// calls it from the closure it posts, not from the loop. Without adapters the page gets an empty
// array.
CefRefPtr<CefV8Value> AdapterArray(const std::vector<NetAdapterInfo>& adapters) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(adapters.size()));
  for (size_t i = 0; i < adapters.size(); ++i) {
    const NetAdapterInfo& adapter = adapters[i];
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    const std::pair<const char*, std::string> fields[] = {{"type", AdapterTypeText(adapter.type)},
                                                          {"ip", adapter.ip},
                                                          {"ipmask", adapter.ipmask},
                                                          {"gateway", adapter.gateway}};
    for (const auto& field : fields) {
      object->SetValue(field.first, CefV8Value::CreateString(field.second),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
    array->SetValue(static_cast<int>(i), object);
  }
  return array;
}

CefRefPtr<CefV8Value> StringArray(const std::vector<std::string>& texts) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i)
    array->SetValue(static_cast<int>(i), CefV8Value::CreateString(texts[i]));
  return array;
}

}  // namespace

NetBridge::NetBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser),
      loop_(std::make_shared<girder::EventLoop>("NetBridge_evet_loop", 1)) {}

NetBridge::~NetBridge() = default;

void NetBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<NetBridge>& NetBridge::Methods() {
  using Self = NetBridge;
  using Call = BridgeCall;
  static const BridgeMethods<NetBridge> methods = {
      ListenerMethod<Self>(Listener::kAdd),
      ListenerMethod<Self>(Listener::kRemove),
      ListenerMethod<Self>(Listener::kRemoveAllByEvent),
      ListenerMethod<Self>(Listener::kRemoveAll),
      {"getNetState", [](Self& self, const Call& c) { self.PostWithCallback(c, &QueryNetState); }},
      {"getNetInfo", [](Self& self, const Call& c) { self.PostWithCallback(c, &QueryNetInfo); }},
      {"testDownloadSpeed",
       [](Self& self, const Call& c) { self.PostWithCallback(c, &RunSpeedTest); }},
  };
  return methods;
}

bool NetBridge::Execute(const CefString& name,
                        CefRefPtr<CefV8Value> object,
                        const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval,
                        CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

void NetBridge::PostWithCallback(const BridgeCall& call,
                                 void (*task)(CefRefPtr<NetBridge>, CefRefPtr<CefV8Value>)) {
  // The argument check comes before the loop check. So getNetState() answers false at once, while
  // getNetState(fn) answers undefined and calls fn later.
  if (call.arguments.empty() || !call.arguments[0]->IsFunction()) {
    call.retval = CefV8Value::CreateBool(false);
    return;
  }
  if (!loop_)
    return;  // undefined
  // Speed test reports arrive through OnSpeedTestResult, which carries no function, so it is
  // remembered here. This happens before the post, so the function is in place when the first
  // report comes.
  if (task == &NetBridge::RunSpeedTest)
    speed_test_function_ = call.arguments[0];
  // The task holds both references, so the bridge and the function outlive the wait in the queue.
  // The loop thread only carries the function along; V8 values may be used on the renderer thread
  // only.
  CefRefPtr<NetBridge> self(this);
  CefRefPtr<CefV8Value> callback = call.arguments[0];
  loop_->Post([self, callback, task] { task(self, callback); });
  // undefined: the answer comes through the function
}

// Unsubscribing comes first, so no new notice starts while the rest is taken down. Notices already
// posted to the renderer thread still run, but find no context and do nothing.
void NetBridge::Release() {
  Unsubscribe();
  speed_test_function_ = nullptr;
  BaseBridge::Release();
}

bool NetBridge::addListener(const CefString& name,
                            CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval,
                            CefString& exception) {
  // Too few arguments count as handled: the script gets -1 rather than an exception, and no
  // subscription is made.
  if (arguments.size() < 2) {
    util::SC("NetBridge::addListener_fail", "", true);
    retval = CefV8Value::CreateInt(-1);
    return true;
  }
  // A released bridge subscribes no more: the subscription would keep it alive for good.
  if (arguments[0]->GetStringValue().ToString() == kOnNetStateChanged && loop_ && m_v8Context) {
    // One receiver serves all listeners of the event, so Unsubscribe has just one to drop.
    if (!subscription_)
      subscription_ = MakeReceiver();
    // Weak: a subscription dropped before the task runs is not registered (the monitor
    // would drop it at once anyway, but this keeps the listener list clean).
    std::weak_ptr<NetStateChangeCallback> subscription = subscription_;
    loop_->Post([subscription] {
      if (std::shared_ptr<NetStateChangeCallback> listener = subscription.lock())
        RegisterNetChangeCallBack(listener);
    });
  }
  // The loop may register the receiver before this line runs. An early notice is still not lost:
  // it has to hop to the renderer thread, which is busy here until the listener has been added.
  return BaseBridge::addListener(name, object, arguments, retval, exception);
}

bool NetBridge::removeListener(const CefString& name,
                               CefRefPtr<CefV8Value> object,
                               const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
  if (arguments.size() < 2) {
    util::SC("NetBridge::removeListener_fail", "", true);
    retval = CefV8Value::CreateInt(-1);
    return true;
  }
  // The base class removes the listener first, so the count below is the one after removal. With
  // two listeners, the first removal leaves one and the subscription stays; the second leaves none
  // and ends it.
  const bool handled = BaseBridge::removeListener(name, object, arguments, retval, exception);
  // The subscription goes with the event's last listener: the others still listen.
  auto left = m_listeners.find(kOnNetStateChanged);
  if (arguments[0]->GetStringValue().ToString() == kOnNetStateChanged &&
      (left == m_listeners.end() || left->second.empty())) {
    util::SC("=========>UnRegisterNetChangeCallBack", "", true);
    Unsubscribe();
  }
  return handled;
}

void NetBridge::Unsubscribe() {
  // Makes repeated calls harmless, for instance a Release after the last listener has already
  // gone.
  if (!subscription_)
    return;
  // After this returns no notice starts on this bridge; a delivery under way has ended.
  UnRegisterNetChangeCallBack(this);
  subscription_.reset();  // lets go of the reference the subscription carried
}

// The pointer's deleter does not delete the bridge; it only clears the reference it captured.
// Clearing it by hand matters because a weak_ptr, such as the one addListener posts, keeps the
// deleter itself in memory after the last shared_ptr has gone, and the bridge would stay
// referenced with it. Each call starts a separate count, so the subscription and a speed test end
// independently.
std::shared_ptr<NetStateChangeCallback> NetBridge::MakeReceiver() {
  return std::shared_ptr<NetStateChangeCallback>(
      this, [ref = CefRefPtr<NetBridge>(this)](NetStateChangeCallback*) mutable { ref = nullptr; });
}

// Runs twice for a notice from another thread: the first pass posts the same call with a bridge
// reference, the second, on the renderer thread, may touch the context and the listeners. A state
// of 1 reaches the page as "NET_ERROR".
void NetBridge::OnNetStateChange(int32_t state) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    util::SCString("NetBridge::OnNetStateChange", std::to_string(state), true);
    CefRefPtr<NetBridge> self(this);
    CefPostTask(TID_RENDERER, [self, state] { self->OnNetStateChange(state); });
    return;
  }
  if (m_v8Context)  // nothing for a released bridge
    invokeJSCallback(kOnNetStateChanged, {CefV8Value::CreateString(StateText(state))});
}

void NetBridge::OnSpeedTestResult(bool done, double max, double min, double average) {
  // The hop also guards speed_test_function_, which is read and written on the renderer thread
  // only and so needs no lock.
  if (!CefCurrentlyOn(TID_RENDERER)) {
    CefRefPtr<NetBridge> self(this);
    CefPostTask(TID_RENDERER, [self, done, max, min, average] {
      self->OnSpeedTestResult(done, max, min, average);
    });
    return;
  }
  // The function of the latest call, read when the report arrives: a second call takes
  // over the remaining reports of a test under way.
  pagehost::CallPageFunction(m_v8Context, speed_test_function_,
                             {CefV8Value::CreateBool(done), CefV8Value::CreateDouble(max),
                              CefV8Value::CreateDouble(min), CefV8Value::CreateDouble(average)});
}

void NetBridge::QueryNetState(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback) {
  // Starts as the error state: if GetNetState leaves the variable untouched, the page is told
  // "NET_ERROR".
  int32_t state = 1;
  GetNetState(state);
  // Only plain text crosses threads; the lambda turns it into a script value when the call is
  // made.
  const std::string text = StateText(state);
  pagehost::PostBridgeFunctionCall(
      self, callback, [text] { return CefV8ValueList{CefV8Value::CreateString(text)}; });
}

// Both lists are collected on the loop thread and copied into the closure, since the locals are
// gone by the time it runs. The page's function receives the adapters first, then the DNS servers.
void NetBridge::QueryNetInfo(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback) {
  std::vector<NetAdapterInfo> adapters = GetNetAdapters();
  std::vector<std::string> dns = GetDnsServers();
  pagehost::PostBridgeFunctionCall(self, callback, [adapters, dns] {
    return CefV8ValueList{AdapterArray(adapters), StringArray(dns)};
  });
}

// The callback parameter is unused because OnSpeedTestResult reads speed_test_function_; it is
// there to match the task signature PostWithCallback expects.
void NetBridge::RunSpeedTest(CefRefPtr<NetBridge> self, CefRefPtr<CefV8Value> callback) {
  // The whole test runs here; the receiver carries a bridge reference until it has been
  // answered.
  TestDownloadSpeed(self->MakeReceiver());
}

CefRefPtr<BaseBridge> MakeNetBridge(const JSBridge::ChildArgs& args) {
  // A counted pointer takes hold before RegisterFunctions, so references taken and dropped while
  // mounting cannot bring the count to zero and destroy the bridge.
  CefRefPtr<NetBridge> bridge(new NetBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge.get();
}
