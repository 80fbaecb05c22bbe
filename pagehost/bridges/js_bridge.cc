/*
 * Builds the "PCBridge" object of a page and stands between that page and its service bridges.
 * Factories sit in process-wide slots; registerAll runs them once per page and keeps the resulting
 * bridges in children_, while each createVelaRtcEngine call appends another bridge to
 * rtc_bridges_. Script calls come in through Execute and the method table, browser messages
 * through OnProcessMessageReceived, which passes them on to some of the children and then to the
 * real-time bridges. Release empties both collections before the base class lets go of the page.
 */
#include "pagehost/bridges/js_bridge.h"

#include <atomic>
#include <utility>

#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/send_process_message.h"
#include "include/cef_task.h"

namespace {

// kCount has to stay the last enumerator: it sizes the factory and child arrays, nine slots now. A
// new child also needs a property name and a place in kReleaseOrder, or Release passes over it.
constexpr size_t kChildCount = static_cast<size_t>(JSBridge::Child::kCount);

// The array is a local static, so it exists from the first call on, whichever source file asks
// first. The index is not checked here; callers must pass a value below kCount.
JSBridge::ChildFactory& Factory(JSBridge::Child child) {
  static JSBridge::ChildFactory factories[kChildCount];
  return factories[static_cast<size_t>(child)];
}

JSBridge::RtcFactory& RtcFactoryHolder() {
  static JSBridge::RtcFactory factory;
  return factory;
}

// The functions PCBridge handles itself: "close" on the global object, "createVelaRtcEngine"
// on PCBridge.
constexpr char kClose[] = "close";
constexpr char kCreateVelaRtcEngine[] = "createVelaRtcEngine";

// Numbers the page objects of the process; values are never reused.
std::atomic<int32_t> g_bridge_counter{0};

// Children that browser messages are offered to, in this order (the real-time bridges
// follow).
constexpr JSBridge::Child kMessageOrder[] = {JSBridge::Child::kDownload, JSBridge::Child::kUpdate,
                                             JSBridge::Child::kApp, JSBridge::Child::kDev,
                                             JSBridge::Child::kAI};

// Release order of the children (after the real-time bridges).
constexpr JSBridge::Child kReleaseOrder[] = {
    JSBridge::Child::kAI,  JSBridge::Child::kDownload, JSBridge::Child::kUpdate,
    JSBridge::Child::kDB,  JSBridge::Child::kApp,      JSBridge::Child::kTime,
    JSBridge::Child::kSys, JSBridge::Child::kDev,      JSBridge::Child::kNet};

}  // namespace

// kCount is a size, not a child, and would index one past the end of the array, so it is ignored.
void JSBridge::SetChildFactory(Child child, ChildFactory factory) {
  if (child < Child::kCount)
    Factory(child) = std::move(factory);
}

void JSBridge::SetRtcFactory(RtcFactory factory) {
  RtcFactoryHolder() = std::move(factory);
}

// Empties the slots only. Bridges already made stay mounted, but a later registerAll finds no
// factories and mounts no children.
void JSBridge::ClearFactories() {
  for (size_t i = 0; i < kChildCount; ++i)
    Factory(static_cast<Child>(i)) = nullptr;
  RtcFactoryHolder() = nullptr;
}

const char* JSBridge::ChildPropertyName(Child child) {
  switch (child) {
    case Child::kApp:
      return "App";
    case Child::kDownload:
      return "Downloader";
    case Child::kAI:
      return "AI";
    case Child::kUpdate:
      return "Update";
    case Child::kDB:
      return "DB";
    case Child::kDev:
      return "Dev";
    case Child::kNet:
      return "Net";
    case Child::kTime:
      return "Time";
    case Child::kSys:
      return "Sys";
    // Listed without a default label, so that a compiler can warn when a new child has no name
    // here.
    case Child::kCount:
      break;
  }
  return "";
}

JSBridge::JSBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

// Inside a destructor the call resolves to this class's own Release. After an earlier Release the
// lists are already empty, so no child is released twice.
JSBridge::~JSBridge() {
  Release();
}

void JSBridge::registerAll(CefRefPtr<CefV8Value> global) {
  if (!global) {
    util::DebugPrint("PCBridge::registerAll parent is null");
    return;
  }
  MountMethod(global, kClose);
  CefRefPtr<CefV8Value> pc_bridge = CefV8Value::CreateObject(nullptr, nullptr);
  global->SetValue("PCBridge", pc_bridge, V8_PROPERTY_ATTRIBUTE_NONE);
  // fetch_add returns the value before the addition: the first page object of the process is named
  // "0", the next "1".
  const int32_t n = g_bridge_counter.fetch_add(1);
  pc_bridge->SetValue("bridgeName", CefV8Value::CreateString(std::to_string(n)),
                      V8_PROPERTY_ATTRIBUTE_NONE);
  registerApp(pc_bridge);
  registerRTC(pc_bridge);
  registerDownload(pc_bridge);
  registerAI(pc_bridge);
  registerUpdate(pc_bridge);
  registerDB(pc_bridge);
  registerDevInfo(pc_bridge);
  registerNetInfo(pc_bridge);
  registerTime(pc_bridge);
  registerSys(pc_bridge);
}

void JSBridge::RegisterChild(Child child,
                             CefRefPtr<CefV8Value> parent,
                             const char* null_parent_line) {
  if (!parent) {
    // The text goes in as an argument, not as the format, so a percent sign in it would be
    // harmless.
    util::DebugPrint("%s", null_parent_line);
    return;
  }
  const ChildFactory& factory = Factory(child);
  if (!factory)
    return;  // this service is not part of the program
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // The object is attached to the parent before the factory fills it. Both refer to the same
  // script object, so methods added afterwards show up on the page; if the factory returns null,
  // the property stays but the slot is empty.
  parent->SetValue(ChildPropertyName(child), object, V8_PROPERTY_ATTRIBUTE_NONE);
  ChildArgs args{m_v8Context, m_browser, object, cloud_settings_};
  children_[static_cast<size_t>(child)] = factory(args);
}

void JSBridge::registerApp(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kApp, parent, "PCBridge::registerApp parent is null");
}

// Mounts a function rather than a child object: no factory runs until the page calls it, and each
// call makes a bridge of its own. That is why RegisterChild is not used here.
void JSBridge::registerRTC(CefRefPtr<CefV8Value> parent) {
  if (!parent) {
    util::DebugPrint("PCBridge::registerRTC parent is null");
    return;
  }
  // Slow: the new bridge may start the extension program, which must hold only this page.
  AddFunctions(parent, {kCreateVelaRtcEngine}, {kCreateVelaRtcEngine});
}

void JSBridge::registerDownload(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kDownload, parent, "PCBridge::registerDownload parent is null");
}

void JSBridge::registerAI(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kAI, parent, "PCBridge::registerAI parent is null");
}

void JSBridge::registerUpdate(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kUpdate, parent, "PCBridge::registerUpdate parent is null");
}

void JSBridge::registerDB(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kDB, parent, "PCBridge::registerDB parent is null");
}

void JSBridge::registerDevInfo(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kDev, parent, "PCBridge::registerDevInfo parent is null");
}

void JSBridge::registerNetInfo(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kNet, parent, "PCBridge::registerNetInfo parent is null");
}

void JSBridge::registerTime(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kTime, parent, "PCBridge::registerTime parent is null");
}

void JSBridge::registerSys(CefRefPtr<CefV8Value> parent) {
  RegisterChild(Child::kSys, parent, "PCBridge::registerSys parent is null");
}

const BridgeMethods<JSBridge>& JSBridge::Methods() {
  // Built once and shared by all instances, which is why the handlers capture nothing and get
  // their bridge as self. When there is no engine, retval is left alone and the script sees
  // undefined.
  static const BridgeMethods<JSBridge> methods = {
      {kCreateVelaRtcEngine,
       [](JSBridge& self, const BridgeCall& call) {
         CefRefPtr<CefV8Value> engine = self.createVelaRtcEngine();
         if (engine)
           call.retval = engine;
       },
       true},
      {kClose, [](JSBridge& self, const BridgeCall& call) { self.onJsWindowClose(); }},
  };
  return methods;
}

bool JSBridge::Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) {
  // Both "close" on the global object and the engine call on PCBridge end here; the name alone
  // picks the table entry.
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

CefRefPtr<CefV8Value> JSBridge::createVelaRtcEngine() {
  const RtcFactory& factory = RtcFactoryHolder();
  if (!factory)
    return nullptr;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ChildArgs args{m_v8Context, m_browser, object, cloud_settings_};
  // The AI child is looked up at call time. registerAll mounts RTC before AI, so a lookup during
  // mounting would always find it empty.
  CefRefPtr<BaseBridge> rtc = factory(args, child(Child::kAI));
  if (!rtc)
    return nullptr;
  // The list keeps the bridge reachable for browser messages and for Release, and the entry stays
  // until Release. A null result from the factory never gets this far.
  rtc_bridges_.push_back(rtc);
  return object;
}

void JSBridge::onJsWindowClose() {
  util::SC("JSBridge::onJsWindowClose", "", true);
  util::SendProcessMessage(m_browser, PID_BROWSER,
                           CefProcessMessage::Create(constants::kMsgJsWindowClose));
}

int JSBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  // There is no early exit: once a bridge sets handled, the later ones still get the message and
  // see the flag as it was left. The DB, Net, Time and Sys children are not offered messages at
  // all.
  for (Child which : kMessageOrder) {
    CefRefPtr<BaseBridge> bridge = child(which);
    if (bridge)
      bridge->OnProcessMessageReceived(browser, source_process, message, handled);
  }
  // A copy: a bridge may create or drop real-time bridges while it handles the message.
  const std::vector<CefRefPtr<BaseBridge>> rtc = rtc_bridges_;
  for (const CefRefPtr<BaseBridge>& bridge : rtc) {
    if (bridge)
      bridge->OnProcessMessageReceived(browser, source_process, message, handled);
  }
  return 0;
}

void JSBridge::Release() {
  // The children's last requests to the extension program (end the gestures and effects,
  // leave the class) take the browser's relay when pagehost's own channel is not up, and
  // the relay sends through the current context's browser. The engine reports a context's
  // release outside it, so the page's context is entered while the children let go.
  CefRefPtr<CefV8Context> context = m_v8Context;
  // A V8 context may only be entered on the renderer thread. The result is kept so that Exit runs
  // only after a successful Enter; without a context, or on another thread, the children are still
  // released, just outside the context.
  const bool entered = context && CefCurrentlyOn(TID_RENDERER) && context->Enter();
  std::vector<CefRefPtr<BaseBridge>> rtc;
  // The member is emptied before the first Release call, so a bridge that calls back into this
  // object finds an empty list and cannot disturb the loop.
  rtc.swap(rtc_bridges_);
  for (const CefRefPtr<BaseBridge>& bridge : rtc) {
    if (bridge)
      bridge->Release();
  }
  for (Child which : kReleaseOrder) {
    // A reference, so that clearing it empties the slot itself; child() then returns null and a
    // second Release skips it.
    CefRefPtr<BaseBridge>& bridge = children_[static_cast<size_t>(which)];
    if (bridge) {
      bridge->Release();
      bridge = nullptr;
    }
  }
  if (entered)
    context->Exit();
  // Comes last because the children above still need the page that the base class drops.
  BaseBridge::Release();
}
