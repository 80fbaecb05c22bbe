// JSBridge: the bridge behind the page object "PCBridge" of one script context. registerAll
// puts "PCBridge" on the context's global object, numbers it ("bridgeName"), replaces the
// window's "close", and mounts one child object per service. The child bridges are made by
// factories that the program installs once at start-up (see installed_bridges.h), so this
// class does not depend on the services: a child without a factory is not mounted, and
// "createVelaRtcEngine" without a factory answers undefined. Browser messages are offered
// to the children that take them; Release releases the children in a fixed order, inside
// the page's context while it is still valid (their last requests may go through the
// browser's relay, which sends through the current context's browser).
// Renderer thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pagehost/bridges/base_bridge.h"

class JSBridge : public BaseBridge {
 public:
  // The children of "PCBridge", in mounting order.
  enum class Child { kApp, kDownload, kAI, kUpdate, kDB, kDev, kNet, kTime, kSys, kCount };

  // What a child factory gets: the page's context and browser, the new script object that
  // the child puts its methods on, and the cloud settings text (used by the application
  // bridge).
  struct ChildArgs {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefV8Value> object;
    std::string cloud_settings;
  };
  // Makes the child bridge and registers its functions (and slow methods) on args.object.
  using ChildFactory = std::function<CefRefPtr<BaseBridge>(const ChildArgs& args)>;
  // Makes one real-time bridge for createVelaRtcEngine, registered on args.object, and
  // hands it the page object's AI bridge (possibly empty).
  using RtcFactory =
      std::function<CefRefPtr<BaseBridge>(const ChildArgs& args, CefRefPtr<BaseBridge> ai)>;

  // Process-wide; install before the renderer runs (the renderer thread only reads them).
  static void SetChildFactory(Child child, ChildFactory factory);
  static void SetRtcFactory(RtcFactory factory);
  static void ClearFactories();
  // The property name of a child on "PCBridge" ("App", "Downloader", "AI", ...).
  static const char* ChildPropertyName(Child child);

  JSBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~JSBridge() override;

  void SetCloudSettings(const std::string& text) { cloud_settings_ = text; }

  // Mounts everything on the global object |global|.
  void registerAll(CefRefPtr<CefV8Value> global);
  void registerApp(CefRefPtr<CefV8Value> parent);
  void registerRTC(CefRefPtr<CefV8Value> parent);
  void registerDownload(CefRefPtr<CefV8Value> parent);
  void registerAI(CefRefPtr<CefV8Value> parent);
  void registerUpdate(CefRefPtr<CefV8Value> parent);
  void registerDB(CefRefPtr<CefV8Value> parent);
  void registerDevInfo(CefRefPtr<CefV8Value> parent);
  void registerNetInfo(CefRefPtr<CefV8Value> parent);
  void registerTime(CefRefPtr<CefV8Value> parent);
  void registerSys(CefRefPtr<CefV8Value> parent);

  // BaseBridge:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  void Release() override;
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;

  // The page's window.close(): tells the browser, which decides.
  void onJsWindowClose();
  // A new, independent real-time bridge object; undefined without a factory.
  CefRefPtr<CefV8Value> createVelaRtcEngine();

  CefRefPtr<BaseBridge> child(Child which) const { return children_[static_cast<size_t>(which)]; }
  const std::vector<CefRefPtr<BaseBridge>>& rtc_bridges() const { return rtc_bridges_; }

 private:
  // The functions PCBridge answers itself; registerAll and registerRTC mount them.
  static const BridgeMethods<JSBridge>& Methods();
  void RegisterChild(Child child, CefRefPtr<CefV8Value> parent, const char* null_parent_line);

  std::string cloud_settings_;
  CefRefPtr<BaseBridge> children_[static_cast<size_t>(Child::kCount)];
  std::vector<CefRefPtr<BaseBridge>> rtc_bridges_;
  IMPLEMENT_BRIDGE_REFCOUNTING(JSBridge);
};
